// Temporary files in the system temporary directory.
#pragma once

#include <filesystem>
#include <string>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace postwick {

// A temporary file that is closed and deleted when it goes out of scope.
class TempFile {
public:
    // Creates and opens a new file named prefix plus six characters.
    explicit TempFile(const char* prefix) {
        std::error_code ec;
        std::string dir = std::filesystem::temp_directory_path(ec).string();
        if (ec || dir.empty()) dir = "/tmp";
        if (dir.back() != '/') dir += '/';
        path_ = dir + prefix + "XXXXXX";
        fd_ = ::mkostemp(path_.data(), O_CLOEXEC);
        if (fd_ < 0) path_.clear();
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    // Leaves the file in place when this object goes away.
    void keep() { path_.clear(); }

private:
    std::string path_;
    int fd_ = -1;
};

}  // namespace postwick
