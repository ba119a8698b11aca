#pragma once

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>

#include "platform/SafeFiles.h"

namespace kalmar1::platform {

// A disk that fills up: the first `budget` bytes are written, after that every write fails
// with `error` (no space left, by default). Optionally the flush or the close fails too, as
// on a file system that reports a full disk only then.
class FullDiskIo : public FileIo {
public:
    explicit FullDiskIo(std::size_t budget, int error = ENOSPC) : left_(budget), error_(error) {}

    ssize_t write(int fd, const char* data, std::size_t size) override {
        if (left_ == 0 && size > 0) {
            errno = error_;
            return -1;
        }
        const ssize_t n = ::write(fd, data, std::min(size, left_));
        if (n > 0) {
            left_ -= static_cast<std::size_t>(n);
            written_ += static_cast<std::size_t>(n);
        }
        return n;
    }
    int sync(int fd) override {
        if (failSync) {
            errno = error_;
            return -1;
        }
        return ::fsync(fd);
    }
    int close(int fd) override {
        const int rc = ::close(fd);
        if (failClose) {
            errno = error_;
            return -1;
        }
        return rc;
    }

    bool failSync = false;
    bool failClose = false;
    std::size_t written() const { return written_; }

private:
    std::size_t left_;
    int error_;
    std::size_t written_ = 0;
};

}  // namespace kalmar1::platform
