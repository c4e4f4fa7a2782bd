#pragma once
// What the fuzz targets share: a private scratch folder and the host's side
// of the 803 read. Nothing here reaches the machine: files go to the scratch
// folder only, and the host is in-process.
#include "include/ORV3rdController.h"

#include <json/value.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

namespace fuzzsupport {

// A folder of this process's own on tmpfs (/dev/shm; $TMPDIR or /tmp where
// there is none), made on the first call and removed with its files when the
// process exits normally.
const std::string& scratch_folder();

// Runs the target's input function `one` on each of `samples` (texts), for
// LLVMFuzzerInitialize: what the code makes on its first use (function and
// thread statics) is made there. Made by the first input instead, it would
// count among that input's features alone, so the features would depend on
// which input came first.
void warm_up(int (*one)(const uint8_t* data, size_t size), std::initializer_list<const char*> samples);

// Writes `size` bytes to `path`, replacing the file. False when it cannot.
bool write_file(const std::string& path, const uint8_t* data, size_t size);

// The host's device I/O control: 803 answers every device with the address
// of `answer` (the host's reply carries a pointer to its own Json::Value),
// or fails with 1 while `answer` is null. The bracket is accepted and not
// judged.
class FuzzHost final : public ORVDeviceIoControl {
public:
    int GetDeviceCount() override { return 1; }
    int IoControl(uint32_t id, int code, void* in, int in_len, void* out, int out_len, int* bytes_returned) override;
    int IsDeviceLocked(uint32_t id) override { return 0; }
    int LockDeviceData(uint32_t id, int on) override { return 0; }

    const Json::Value* answer = nullptr;
};

}  // namespace fuzzsupport
