/*
 * Builds, joins and cuts byte vectors by copying, so no result points into its input.
 */
#include "tests/support/bytes.h"

namespace testsupport {

std::vector<uint8_t> bytes_of(std::initializer_list<int> values)
{
    std::vector<uint8_t> out;
    for (int v : values) out.push_back(static_cast<uint8_t>(v));
    return out;
}

std::vector<uint8_t> joined(std::initializer_list<std::vector<uint8_t>> frames)
{
    // The explicit vector selects the other overload; passing `frames` on unchanged would call
    // this one again without end.
    return joined(std::vector<std::vector<uint8_t>>(frames));
}

std::vector<uint8_t> joined(const std::vector<std::vector<uint8_t>>& frames)
{
    std::vector<uint8_t> chunk;
    for (const auto& frame : frames) chunk.insert(chunk.end(), frame.begin(), frame.end());
    return chunk;
}

std::vector<uint8_t> slice(const std::vector<uint8_t>& bytes, std::size_t from, std::size_t to)
{
    // Needs from <= to <= bytes.size(): 2 to 5 gives bytes 2, 3 and 4.
    return std::vector<uint8_t>(bytes.begin() + static_cast<long>(from), bytes.begin() + static_cast<long>(to));
}

}  // namespace testsupport
