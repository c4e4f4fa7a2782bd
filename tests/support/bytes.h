#pragma once
// Bytes of the panel's line written out in tests: frames joined as one read
// may bring them, and pieces of a frame as a UART may cut it.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace testsupport {

std::vector<uint8_t> bytes_of(std::initializer_list<int> values);
// The frames one after the other, as one read may bring them.
std::vector<uint8_t> joined(std::initializer_list<std::vector<uint8_t>> frames);
std::vector<uint8_t> joined(const std::vector<std::vector<uint8_t>>& frames);
// Bytes `from` up to `to` (not included) of `bytes`.
std::vector<uint8_t> slice(const std::vector<uint8_t>& bytes, std::size_t from, std::size_t to);

}  // namespace testsupport
