#pragma once

#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <utility>

#include "platform/SafeFiles.h"

namespace kalmar1::platform {

// A disk that refuses every write holding one word (no space left); the others are written.
// Put under the request journal, it takes away one kind of line.
class RefusesWritesWith : public FileIo {
public:
    explicit RefusesWritesWith(std::string word) : word_(std::move(word)) {}
    ssize_t write(int fd, const char* data, std::size_t size) override {
        if (std::string_view(data, size).find(word_) != std::string_view::npos) {
            errno = ENOSPC;
            return -1;
        }
        return ::write(fd, data, size);
    }

private:
    std::string word_;
};

}  // namespace kalmar1::platform
