#pragma once
// A private folder under $TMPDIR, removed with everything in it when the
// object goes. Tests build database files, scripts and fake /proc files here.
#include <string>

namespace testsupport {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // Absolute path of `name` inside the folder.
    std::string file(const std::string& name) const;
    // Writes `content` to `name` (parent folders are created); returns the path.
    std::string write(const std::string& name, const std::string& content) const;
    // Like write(), with the executable bits set: for fake commands and scripts.
    std::string write_script(const std::string& name, const std::string& content) const;
    std::string read(const std::string& name) const;
    bool exists(const std::string& name) const;

private:
    std::string path_;
};

// Whole content of a file, "" when it cannot be read.
std::string read_file(const std::string& path);

}  // namespace testsupport
