#pragma once

// Writing files into folders that other programs can also write to. The data folder is shared
// with the host, so anything may lie there under the names the driver uses: a symbolic link to
// a file elsewhere, a hard link, a pipe, a folder. None of them is ever written through: a
// whole file is written to a temporary file beside it and renamed over the name (which
// replaces a link, not its target); a file that grows is opened without following a link and
// refused unless it is a plain file of one name. Every write, flush and close is checked, and
// a failure comes back with the path and the system's cause, so that a full disk is never
// taken for success.
//
// Standard library and POSIX only: the conversion code links it too.

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kalmar1::platform {

// The outcome of a file operation. `error` names the path, the step and the system's cause:
// "/data/SR_OUT.001: write failed: No space left on device".
struct FileResult {
    bool ok = true;
    std::string error;
    int cause = 0;  // the errno value; 0 when the file was refused rather than failed
    explicit operator bool() const { return ok; }
};

// The calls through which the bytes of a file reach the disk. The default is the system's;
// a test puts a double in its place to make them fail as a full or broken disk would. Each
// returns what the system call returns and sets errno on failure.
class FileIo {
public:
    virtual ~FileIo() = default;
    virtual ssize_t write(int fd, const char* data, std::size_t size);
    virtual int sync(int fd);
    virtual int close(int fd);
};

struct WriteOptions {
    FileIo* io = nullptr;  // nullptr: the system's calls
    // Permissions of a new file, less the umask. A replaced file keeps the permissions it had.
    mode_t mode = 0666;
    // False: the folder that holds the file must not itself be a symbolic link (a folder the
    // driver made, such as a trace month folder).
    bool folderMayBeLink = true;
    // False for a work file that nothing reads after a power cut (the next request writes it
    // again): a Replace is not flushed to the disk, the file nor its folder. Readers still see
    // the old file or the new one whole.
    bool durable = true;
};

// A file being written. Move-only; a file still open when it is destroyed is closed, and a
// replacement not yet put in place is dropped (the old file stays).
class WritingFile {
public:
    enum class Kind {
        // Appended to, created when missing. Refused when the name is a link, not a plain
        // file, or a file with more than one name.
        Append,
        // Created; refused when anything of that name exists already.
        CreateNew,
        // Written to a temporary file in the same folder; close() flushes it to disk (unless
        // it is not durable) and renames it over the name. Until then the old file stays as
        // it was.
        Replace,
    };

    WritingFile() = default;
    ~WritingFile();
    WritingFile(WritingFile&& other) noexcept;
    WritingFile& operator=(WritingFile&& other) noexcept;
    WritingFile(const WritingFile&) = delete;
    WritingFile& operator=(const WritingFile&) = delete;

    FileResult open(const std::string& path, Kind kind, const WriteOptions& options = {});
    bool isOpen() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }

    // Writes all of `bytes`. After a failure, later writes are skipped and close() reports the
    // first failure.
    FileResult write(std::string_view bytes);
    // Flushes what was written to the disk.
    FileResult sync();
    // The size of the file now (0 when it cannot be told).
    off_t size() const;
    // Ends the file: for Replace, flush, close and rename into place. The first failure since
    // open() is returned; a Replace that failed leaves the old file as it was.
    FileResult close();
    // Drops the file: a Replace leaves the old file as it was; errors are ignored.
    void discard();

private:
    void reset();
    FileResult fail(const char* step, int error);

    int fd_ = -1;
    int folderFd_ = -1;
    Kind kind_ = Kind::Append;
    bool durable_ = true;
    // The calls the file is written through; nullptr: the system's, this file's own.
    FileIo& io() { return io_ != nullptr ? *io_ : system_; }
    FileIo* io_ = nullptr;
    FileIo system_;
    std::string path_;
    std::string name_;     // the file's name within its folder
    std::string tmpName_;  // Replace: the temporary file's name within the folder
    FileResult first_;
};

// Replaces `path` with `content` whole (Kind::Replace): a reader sees the old file or the new
// one, never a part; a link at `path` is replaced, its target is untouched.
FileResult ReplaceFile(const std::string& path, std::string_view content,
                       const WriteOptions& options = {});

// Appends `content` to `path` (Kind::Append).
FileResult AppendToFile(const std::string& path, std::string_view content,
                        const WriteOptions& options = {});

// Makes the folder `path` when it is missing. Fails when the name is a symbolic link or
// anything but a folder.
FileResult MakeFolder(const std::string& path, mode_t mode = 0777);

// Reads the whole of `path` into `content`, only when it is a plain file of at most `maxBytes`.
// A pipe, a device or a folder under the name is refused without blocking on it (a file in a
// folder that others may write could be anything). A missing file fails with cause ENOENT.
FileResult ReadRegularFile(const std::string& path, std::string& content,
                           std::int64_t maxBytes = 64 * 1024 * 1024);

// True when `name` is a temporary file name of a Replace.
bool IsReplaceTemporary(std::string_view name);

// Removes the temporary files that writers ended by a crash left in `folder`, when they are
// older than `minimumAgeSeconds` (a younger one may belong to a writer still at work).
void RemoveLeftoverTemporaries(const std::string& folder, int minimumAgeSeconds = 60);

}  // namespace kalmar1::platform
