/*
 * Provides disk space for the fuzz targets and a host double that answers the 803 call with a
 * pointer. The folder from scratch_folder is made once per process; write_file takes any path, so
 * staying inside that folder is up to its caller. A target sets FuzzHost::answer before calling
 * the controller, and the value must stay alive while the controller uses the pointer.
 */
#include "fuzz/fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace fuzzsupport {

const std::string& scratch_folder()
{
    // Never destroyed: the exit handler that removes the folder still needs its name.
    static const std::string* folder = [] {
        // Memory, not a disk: the targets write and reread their files for every input.
        const char* tmp = std::getenv("TMPDIR");
        const std::string base = access("/dev/shm", W_OK) == 0               ? "/dev/shm"
                                 : tmp != nullptr && *tmp != '\0' ? tmp
                                                                          : "/tmp";
        // mkdtemp replaces the six X characters in place, so the path has to be a writable string.
        auto* path = new std::string(base + "/kestrim7-fuzz-XXXXXX");
        if (mkdtemp(path->data()) == nullptr) throw std::runtime_error("cannot make a scratch folder");
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(scratch_folder(), ignored);
        });
        return path;
    }();
    return *folder;
}

bool write_file(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(data, 1, size, file) == size;
    // fclose comes first so that the file is closed even after a short write, and a failed final
    // flush also counts as failure.
    return std::fclose(file) == 0 && written;
}

int FuzzHost::IoControl(uint32_t id, int code, void* in, int in_len, void* out, int out_len, int* bytes_returned)
{
    if (code != ORV_IOCTL_DEVICE_SIGNALS || answer == nullptr || out == nullptr ||
        out_len < static_cast<int>(sizeof answer)) {
        return 1;
    }
    // Copies the pointer itself, not the JSON value behind it.
    std::memcpy(out, &answer, sizeof answer);
    if (bytes_returned != nullptr) *bytes_returned = sizeof answer;
    return 0;
}

void warm_up(int (*one)(const uint8_t* data, size_t size), std::initializer_list<const char*> samples)
{
    for (const char* sample : samples) one(reinterpret_cast<const uint8_t*>(sample), std::strlen(sample));
}

}  // namespace fuzzsupport
