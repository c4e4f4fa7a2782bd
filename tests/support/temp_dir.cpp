/*
 * Gives a test a folder of its own: the constructor makes it, the methods resolve names against
 * its path, and the destructor deletes the tree. write_script() builds on write(), and read() goes
 * through the free read_file().
 */
#include "tests/support/temp_dir.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace testsupport {

TempDir::TempDir()
{
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/kestrim7-test-XXXXXX";
    // mkdtemp() replaces the six X in place, so templ holds the real name only after this call.
    if (mkdtemp(templ.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed for " + templ);
    }
    path_ = templ;
}

TempDir::~TempDir()
{
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::string TempDir::file(const std::string& name) const { return path_ + "/" + name; }

std::string TempDir::write(const std::string& name, const std::string& content) const
{
    const std::string target = file(name);
    fs::create_directories(fs::path(target).parent_path());
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) {
        throw std::runtime_error("cannot write " + target);
    }
    return target;
}

std::string TempDir::write_script(const std::string& name, const std::string& content) const
{
    const std::string target = write(name, content);
    chmod(target.c_str(), 0755);
    return target;
}

std::string TempDir::read(const std::string& name) const { return read_file(file(name)); }

bool TempDir::exists(const std::string& name) const { return fs::exists(file(name)); }

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    // A file that did not open gives no characters, so its result looks the same as that of an
    // empty file.
    all << in.rdbuf();
    return all.str();
}

}  // namespace testsupport
