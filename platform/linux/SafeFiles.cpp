/*
 * Writes and reads files while refusing links, pipes and other non-plain files in their place.
 * WritingFile opens the containing folder first and works relative to it: Replace writes into a
 * randomly named temporary beside the target and renames it over the name on close, while the
 * other kinds write to the name itself after checking it. The first failing step is kept in
 * first_, so later write, sync and close calls return it and close removes the temporary instead
 * of renaming it. ReadRegularFile reads with a size limit, and RemoveLeftoverTemporaries clears
 * old temporaries.
 */
#include "platform/SafeFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <random>
#include <system_error>
#include <utility>

namespace kalmar1::platform {

namespace {

constexpr std::string_view kTmpMark = ".k1tmp-";
constexpr std::size_t kTmpRandomLength = 6;

std::string Cause(int error) {
    return std::error_code(error, std::generic_category()).message();
}

FileResult Failure(const std::string& path, const std::string& what, int cause = 0) {
    return {false, path + ": " + what, cause};
}

FileResult StepFailure(const std::string& path, const char* step, int error) {
    return Failure(path, std::string(step) + " failed: " + Cause(error), error);
}

// "dir/name" into "dir" and "name"; a bare name lies in the working folder.
bool Split(const std::string& path, std::string& folder, std::string& name) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        folder = ".";
        name = path;
    } else {
        folder = slash == 0 ? "/" : path.substr(0, slash);
        name = path.substr(slash + 1);
    }
    return !name.empty() && name != "." && name != "..";
}

// Opens the folder that will hold a file. A link in its place is refused when asked.
int OpenFolder(const std::string& folder, bool mayBeLink, FileResult& result) {
    const int fd =
        ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (mayBeLink ? 0 : O_NOFOLLOW));
    if (fd >= 0) return fd;
    const int error = errno;
    struct stat st {};
    if (!mayBeLink && ::lstat(folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        result = Failure(folder, "refused: the folder is a symbolic link");
    } else {
        result = StepFailure(folder, "open folder", error);
    }
    return -1;
}

// One system call for the whole suffix: a random device built per file cost more than the
// conversion of a small command file.
std::string RandomSuffix() {
    static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[kTmpRandomLength] = {};
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        } else if (errno != EINTR) {
            std::random_device device;
            for (std::size_t i = got; i < sizeof bytes; ++i)
                bytes[i] = static_cast<unsigned char>(device());
            break;
        }
    }
    std::string s;
    for (const unsigned char b : bytes) s += kChars[b % (sizeof kChars - 1)];
    return s;
}

}  // namespace

ssize_t FileIo::write(int fd, const char* data, std::size_t size) {
    return ::write(fd, data, size);
}
int FileIo::sync(int fd) {
    return ::fsync(fd);
}
int FileIo::close(int fd) {
    return ::close(fd);
}

WritingFile::~WritingFile() {
    discard();
}

WritingFile::WritingFile(WritingFile&& other) noexcept {
    *this = std::move(other);
}

// This object's own open file is discarded first; the other is left with -1 descriptors so its
// destructor removes nothing.
WritingFile& WritingFile::operator=(WritingFile&& other) noexcept {
    if (this != &other) {
        discard();
        fd_ = std::exchange(other.fd_, -1);
        folderFd_ = std::exchange(other.folderFd_, -1);
        kind_ = other.kind_;
        durable_ = other.durable_;
        io_ = other.io_;
        path_ = std::move(other.path_);
        name_ = std::move(other.name_);
        tmpName_ = std::move(other.tmpName_);
        first_ = std::move(other.first_);
    }
    return *this;
}

// Closes only the folder descriptor: fd_ is forgotten, not closed, so each caller has closed or
// handed off the file already.
void WritingFile::reset() {
    if (folderFd_ >= 0) ::close(folderFd_);
    fd_ = -1;
    folderFd_ = -1;
    tmpName_.clear();
}

// Only the first failure is kept in first_; the returned result is always this step's own.
FileResult WritingFile::fail(const char* step, int error) {
    FileResult r = StepFailure(path_, step, error);
    if (first_.ok) first_ = r;
    return r;
}

FileResult WritingFile::open(const std::string& path, Kind kind, const WriteOptions& options) {
    discard();
    path_ = path;
    kind_ = kind;
    durable_ = options.durable;
    io_ = options.io;
    first_ = {};
    std::string folder;
    if (!Split(path, folder, name_)) return first_ = Failure(path, "refused: not a file name");
    FileResult result;
    folderFd_ = OpenFolder(folder, options.folderMayBeLink, result);
    if (folderFd_ < 0) return first_ = result;

    // O_NONBLOCK keeps a planted pipe from holding the open; it is refused right after.
    constexpr int kBase = O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    int fd = -1;
    // An existing folder under the name is refused now rather than at the final rename.
    if (kind == Kind::Replace) {
        struct stat old {};
        const bool exists = ::fstatat(folderFd_, name_.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
        if (exists && S_ISDIR(old.st_mode)) {
            reset();
            return first_ = Failure(path, "refused: a folder has that name");
        }
        // Up to 50 random names are tried; only EEXIST leads to another try.
        for (int attempt = 0; attempt < 50 && fd < 0; ++attempt) {
            tmpName_ = "." + name_ + std::string(kTmpMark) + RandomSuffix();
            fd = ::openat(folderFd_, tmpName_.c_str(), kBase | O_CREAT | O_EXCL, options.mode);
            if (fd < 0 && errno != EEXIST) break;
        }
        if (fd < 0) {
            const int error = errno;
            reset();
            return first_ = StepFailure(path, "create temporary file", error);
        }
        // The replacement keeps the permissions the host or the administrator gave the file.
        if (exists && S_ISREG(old.st_mode)) ::fchmod(fd, old.st_mode & 07777);
    } else {
        // Append creates the file when missing; the other kind insists on a new name through
        // O_EXCL.
        const int flags =
            kind == Kind::Append ? (kBase | O_APPEND | O_CREAT) : (kBase | O_CREAT | O_EXCL);
        fd = ::openat(folderFd_, name_.c_str(), flags, options.mode);
        if (fd < 0) {
            const int error = errno;
            struct stat st {};
            // The name is examined after the failure to tell a link, which O_NOFOLLOW rejects with
            // ELOOP or O_EXCL with EEXIST, from other causes.
            const bool exists = ::fstatat(folderFd_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
            reset();
            if (exists && S_ISLNK(st.st_mode))
                // The cause stays: for a new file, the name is taken (EEXIST).
                return first_ = Failure(path, "refused: it is a symbolic link", error);
            if (exists && kind == Kind::Append && !S_ISREG(st.st_mode)) {
                return first_ = Failure(path, "refused: not a plain file");
            }
            return first_ = StepFailure(path, "open", error);
        }
        struct stat st {};
        const char* refusal = nullptr;
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            refusal = "refused: not a plain file";
        } else if (st.st_nlink > 1) {
            // A hard link planted under the name would let the driver write into the other
            // file; a log has one name.
            refusal = "refused: the file has other names (hard links)";
        }
        if (refusal != nullptr) {
            ::close(fd);
            reset();
            return first_ = Failure(path, refusal);
        }
        ::close(folderFd_);
        folderFd_ = -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    fd_ = fd;
    return {};
}

// Loops until every byte is written, retrying on EINTR; a write of zero bytes counts as EIO so the
// loop cannot spin. After any failure every call returns the first one.
FileResult WritingFile::write(std::string_view bytes) {
    if (!first_.ok) return first_;
    if (fd_ < 0) return fail("write", EBADF);
    while (!bytes.empty()) {
        const ssize_t n = io().write(fd_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail("write", n < 0 ? errno : EIO);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

FileResult WritingFile::sync() {
    if (!first_.ok) return first_;
    if (fd_ < 0) return fail("flush", EBADF);
    if (io().sync(fd_) != 0) return fail("flush", errno);
    return {};
}

// Gives 0 when not open or when fstat fails, so 0 does not prove an empty file.
off_t WritingFile::size() const {
    struct stat st {};
    return fd_ >= 0 && ::fstat(fd_, &st) == 0 ? st.st_size : 0;
}

// For Replace with durable set, the data is flushed before the rename and the folder after it. Any
// failure skips the rename, leaving the old file untouched, and deletes the temporary. Returns the
// first failure of any step, earlier writes included.
FileResult WritingFile::close() {
    if (fd_ < 0) {
        reset();
        return first_.ok ? Failure(path_, "close failed: not open") : first_;
    }
    const bool flushed = kind_ == Kind::Replace && durable_;
    if (flushed && first_.ok && io().sync(fd_) != 0) fail("flush", errno);
    const int fd = std::exchange(fd_, -1);
    if (io().close(fd) != 0) fail("close", errno);
    if (kind_ == Kind::Replace) {
        if (first_.ok && ::renameat(folderFd_, tmpName_.c_str(), folderFd_, name_.c_str()) != 0) {
            fail("rename", errno);
        }
        if (!first_.ok) {
            ::unlinkat(folderFd_, tmpName_.c_str(), 0);
        } else if (flushed) {
            // The new name itself must survive a power loss too. Some file systems cannot flush
            // a folder; the file's own content is already safe then.
            ::fsync(folderFd_);
        }
    }
    reset();
    return first_;
}

// Closes without renaming; a Replace temporary is deleted so nothing half-written stays beside the
// target.
void WritingFile::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (kind_ == Kind::Replace && folderFd_ >= 0 && !tmpName_.empty()) {
        ::unlinkat(folderFd_, tmpName_.c_str(), 0);
    }
    reset();
}

FileResult ReplaceFile(const std::string& path, std::string_view content,
                       const WriteOptions& options) {
    WritingFile file;
    if (FileResult r = file.open(path, WritingFile::Kind::Replace, options); !r) return r;
    // The write result is not checked here because close returns the first failure, including one
    // from this write.
    file.write(content);
    return file.close();
}

FileResult AppendToFile(const std::string& path, std::string_view content,
                        const WriteOptions& options) {
    WritingFile file;
    if (FileResult r = file.open(path, WritingFile::Kind::Append, options); !r) return r;
    file.write(content);
    return file.close();
}

// An existing entry is accepted only when lstat shows a real folder; the mode applies only to a
// folder made here.
FileResult MakeFolder(const std::string& path, mode_t mode) {
    if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST)
        return StepFailure(path, "make folder", errno);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return StepFailure(path, "make folder", errno);
    if (S_ISLNK(st.st_mode)) return Failure(path, "refused: the folder is a symbolic link");
    if (!S_ISDIR(st.st_mode)) return Failure(path, "refused: not a folder");
    return {};
}

// content is cleared on every failure, so a caller never sees part of a file.
FileResult ReadRegularFile(const std::string& path, std::string& content, std::int64_t maxBytes) {
    content.clear();
    // Non-blocking, so that opening a pipe with no writer returns at once.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return StepFailure(path, "open", errno);
    struct stat st {};
    FileResult result;
    if (::fstat(fd, &st) != 0) {
        result = StepFailure(path, "stat", errno);
    } else if (!S_ISREG(st.st_mode)) {
        result = Failure(path, "not a plain file");
    } else if (st.st_size > maxBytes) {
        result = Failure(path, "larger than " + std::to_string(maxBytes) + " bytes");
    } else {
        content.reserve(static_cast<std::size_t>(st.st_size));
        char buffer[64 * 1024];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                result = StepFailure(path, "read", errno);
                break;
            }
            if (n == 0) break;
            // A file that grows while it is read stops at the limit all the same.
            if (static_cast<std::int64_t>(content.size()) + n > maxBytes) {
                result = Failure(path, "larger than " + std::to_string(maxBytes) + " bytes");
                break;
            }
            content.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    if (!result) content.clear();
    return result;
}

// Matches the names Replace makes, "." + name + mark + six characters, e.g. ".log.k1tmp-ab12cd";
// mark > 1 requires at least one name character before the mark.
bool IsReplaceTemporary(std::string_view name) {
    const auto mark = name.rfind(kTmpMark);
    return name.size() > 1 && name.front() == '.' && mark != std::string_view::npos && mark > 1 &&
           name.size() - mark - kTmpMark.size() == kTmpRandomLength;
}

// Removes only regular files that match the temporary pattern and were last modified at least
// minimumAgeSeconds ago, so a recently written temporary is left alone; a folder that cannot be
// opened is ignored.
void RemoveLeftoverTemporaries(const std::string& folder, int minimumAgeSeconds) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return;
    const int fd = ::dirfd(dir);
    const std::time_t now = std::time(nullptr);
    while (const dirent* e = ::readdir(dir)) {
        if (!IsReplaceTemporary(e->d_name)) continue;
        struct stat st {};
        if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (now - st.st_mtime < minimumAgeSeconds) continue;
        ::unlinkat(fd, e->d_name, 0);
    }
    ::closedir(dir);
}

}  // namespace kalmar1::platform
