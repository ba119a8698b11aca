// Safe file writes on a real folder: what lies under a name (a link, a hard link, a pipe, a
// folder) is never written through, and a full disk is always reported.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/SafeFiles.h"
#include "tests/support/FullDiskIo.h"

namespace kalmar1::platform {
namespace {

namespace fs = std::filesystem;
using Kind = WritingFile::Kind;

// Reads a whole file as bytes; a file that cannot be opened reads as an empty string.
std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Truncates and writes in binary, so CRLF line ends are kept byte for byte.
void Put(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// A folder for the driver's files and, beside it, a file the driver must never change.
class SafeFiles : public ::testing::Test {
protected:
    // mkdtemp gives each test its own root. outside.txt lies beside the data folder, and its
    // "precious" content is checked again after each write attempt to show that nothing was
    // written through a link.
    void SetUp() override {
        char tmpl[] = "/tmp/kalmar1-files-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        folder = root + "/data";
        outside = root + "/outside.txt";
        fs::create_directory(folder);
        Put(outside, "precious\n");
    }
    void TearDown() override { fs::remove_all(root); }

    // Everything in the folder but the names given.
    std::vector<std::string> others(std::initializer_list<std::string> known = {}) const {
        // directory_iterator lists dot-files too, so a temporary left behind by a write shows up
        // here.
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(folder)) {
            const std::string n = e.path().filename();
            if (std::find(known.begin(), known.end(), n) == known.end()) out.push_back(n);
        }
        return out;
    }

    std::string root, folder, outside;
};

// Each kind is opened on a symbolic link to outside.txt. Replace succeeds by putting a new plain
// file in place of the link, while Append and CreateNew refuse with an error naming the path and
// leave the link as it was.
TEST_F(SafeFiles, PlantedLinkIsNeverWrittenThrough) {
    struct Row {
        const char* name;
        Kind kind;
        bool written;  // the name then holds the new content (the link replaced)
    } rows[] = {
        {"replace", Kind::Replace, true},
        {"append", Kind::Append, false},
        {"create new", Kind::CreateNew, false},
    };
    for (const auto& r : rows) {
        const std::string path = folder + "/SR_ERR.001";
        fs::remove(path);
        fs::create_symlink(outside, path);
        WritingFile f;
        FileResult opened = f.open(path, r.kind);
        // On a failed open, closed takes that failure, so one check covers the open, the write and
        // the close.
        if (opened) opened = f.write("E503: x\r\n");
        const FileResult closed = opened ? f.close() : opened;
        EXPECT_EQ(Read(outside), "precious\n") << r.name;
        EXPECT_EQ(closed.ok, r.written) << r.name << ": " << closed.error;
        if (r.written) {
            EXPECT_FALSE(fs::is_symlink(path)) << r.name;
            EXPECT_EQ(Read(path), "E503: x\r\n") << r.name;
        } else {
            EXPECT_TRUE(fs::is_symlink(path)) << r.name;
            EXPECT_NE(closed.error.find(path), std::string::npos) << closed.error;
        }
        EXPECT_EQ(others({"SR_ERR.001"}), std::vector<std::string>{}) << r.name;
    }
}

// Each row plants something under the log name before AppendToFile. A missing name is created and
// a plain file grows, while links, a hard link to outside.txt, a pipe and a folder are refused
// with the error text shown.
TEST_F(SafeFiles, LogsGrowOnlyInAPlainFileOfOneName) {
    const std::string log = folder + "/LOGFILE.TXT";
    struct Row {
        const char* name;
        void (*plant)(const std::string& log, const std::string& outside);
        const char* error;  // nullptr: appended
    } rows[] = {
        {"missing: created", [](const std::string&, const std::string&) {}, nullptr},
        {"plain file", [](const std::string& l, const std::string&) { Put(l, "old\n"); }, nullptr},
        {"symbolic link",
         [](const std::string& l, const std::string& o) { fs::create_symlink(o, l); },
         "symbolic link"},
        {"dangling link",
         [](const std::string& l, const std::string& o) { fs::create_symlink(o + ".new", l); },
         "symbolic link"},
        {"hard link",
         [](const std::string& l, const std::string& o) { fs::create_hard_link(o, l); },
         "other names"},
        {"pipe", [](const std::string& l, const std::string&) { mkfifo(l.c_str(), 0600); },
         "not a plain file"},
        {"folder", [](const std::string& l, const std::string&) { fs::create_directory(l); },
         "not a plain file"},
    };
    for (const auto& r : rows) {
        // remove_all clears a folder left by an earlier row, and outside.txt.new is removed so the
        // later check shows that the dangling link was not followed to create it.
        fs::remove_all(log);
        fs::remove(outside + ".new");
        r.plant(log, outside);
        // symlink_status does not follow links, so only a plain file counts as holding old
        // content.
        const bool hadOld = fs::is_regular_file(fs::symlink_status(log));
        const FileResult res = AppendToFile(log, "line\r\n");
        EXPECT_EQ(res.ok, r.error == nullptr) << r.name << ": " << res.error;
        if (r.error) {
            EXPECT_NE(res.error.find(r.error), std::string::npos) << r.name << ": " << res.error;
        } else {
            EXPECT_EQ(Read(log), std::string(hadOld ? "old\n" : "") + "line\r\n") << r.name;
        }
        EXPECT_EQ(Read(outside), "precious\n") << r.name;
        EXPECT_FALSE(fs::exists(outside + ".new")) << r.name;
    }
}

// With folderMayBeLink false, every kind refuses a file in a folder reached through a link and
// creates nothing at the link's target; default options still allow it. MakeFolder refuses a link,
// accepts an existing folder on a second call and refuses a name held by a file.
TEST_F(SafeFiles, FolderThatIsALinkIsRefusedWhenAsked) {
    const std::string linked = folder + "/TRACE_202612";
    fs::create_directory(root + "/elsewhere");
    fs::create_symlink(root + "/elsewhere", linked);
    WriteOptions strict;
    strict.folderMayBeLink = false;
    for (Kind kind : {Kind::Append, Kind::CreateNew, Kind::Replace}) {
        WritingFile f;
        const FileResult r = f.open(linked + "/TRACE_20261205_101010.TXT", kind, strict);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.error.find("the folder is a symbolic link"), std::string::npos) << r.error;
    }
    EXPECT_TRUE(fs::is_empty(root + "/elsewhere"));
    // The data folder itself may be a link an administrator made.
    EXPECT_TRUE(ReplaceFile(linked + "/x.txt", "x").ok);

    EXPECT_FALSE(MakeFolder(linked).ok);
    EXPECT_TRUE(MakeFolder(folder + "/TRACE_202701").ok);
    EXPECT_TRUE(MakeFolder(folder + "/TRACE_202701").ok);
    Put(folder + "/TRACE_202702", "");
    EXPECT_FALSE(MakeFolder(folder + "/TRACE_202702").ok);
}

TEST_F(SafeFiles, FullDiskIsReportedAndTheOldFileStays) {
    const std::string content = "TIME,CASS. 1 10:46 CASSA   1 ,E,A1;\r\nMATR,80E12345678;\r\n";
    // FullDiskIo accepts writes up to its byte budget and can be set to fail the flush or the
    // close. Each row fails at a different step, and the error must contain "<path>: <step>"; the
    // all-but-last-byte row checks only the step name.
    struct Row {
        const char* name;
        std::size_t budget;
        bool failSync, failClose;
        const char* step;
    } rows[] = {
        {"nothing fits", 0, false, false, "write failed: No space left on device"},
        {"a few bytes fit", 5, false, false, "write failed: No space left on device"},
        {"all but the last byte fits", content.size() - 1, false, false, "write failed"},
        {"the flush finds the disk full", 1000, true, false,
         "flush failed: No space left on device"},
        {"the close finds the disk full", 1000, false, true,
         "close failed: No space left on device"},
    };
    const std::string path = folder + "/SR_OUT.001";
    for (const auto& r : rows) {
        Put(path, "old\r\n");
        // A fresh FullDiskIo for each row resets the budget.
        FullDiskIo disk(r.budget);
        disk.failSync = r.failSync;
        disk.failClose = r.failClose;
        WriteOptions o;
        o.io = &disk;
        const FileResult res = ReplaceFile(path, content, o);
        EXPECT_FALSE(res.ok) << r.name;
        EXPECT_NE(res.error.find(path + ": " + r.step), std::string::npos)
            << r.name << ": " << res.error;
        // The old content stays and no temporary remains, whichever step failed.
        EXPECT_EQ(Read(path), "old\r\n") << r.name;
        EXPECT_EQ(others({"SR_OUT.001"}), std::vector<std::string>{}) << r.name;
    }
    // The same disk with room enough.
    FullDiskIo roomy(1000);
    WriteOptions o;
    o.io = &roomy;
    EXPECT_TRUE(ReplaceFile(path, content, o).ok);
    EXPECT_EQ(Read(path), content);
    // written() counts the bytes the disk accepted, so the file got exactly its content and
    // nothing more.
    EXPECT_EQ(roomy.written(), content.size());
}

// A work file is not flushed, so a flush that would fail does not fail it; every other step
// is checked as for any file, and a durable file still reports its flush.
TEST_F(SafeFiles, WorkFileSkipsOnlyTheFlush) {
    // failSync is set for every row, so the durable row fails at the flush while the first
    // work-file row succeeds. A budget of 2 fails the write of the 8-byte content, and the last
    // row fails at the close.
    struct Row {
        const char* name;
        bool durable;
        std::size_t budget;
        bool failClose;
        const char* error;  // nullptr: replaced
    } rows[] = {
        {"durable file, the flush fails", true, 1000, false, "flush failed"},
        {"work file, the flush would fail", false, 1000, false, nullptr},
        {"work file on a full disk", false, 2, false, "write failed: No space left on device"},
        {"work file, the close fails", false, 1000, true, "close failed"},
    };
    const std::string path = folder + "/RCH.txt";
    for (const auto& r : rows) {
        Put(path, "=OLD\r\n");
        FullDiskIo disk(r.budget);
        disk.failSync = true;
        disk.failClose = r.failClose;
        WriteOptions o;
        o.io = &disk;
        o.durable = r.durable;
        const FileResult res = ReplaceFile(path, "=K\r\n=S\r\n", o);
        if (r.error == nullptr) {
            EXPECT_TRUE(res.ok) << r.name << ": " << res.error;
            EXPECT_EQ(Read(path), "=K\r\n=S\r\n") << r.name;
        } else {
            EXPECT_FALSE(res.ok) << r.name;
            EXPECT_NE(res.error.find(r.error), std::string::npos) << r.name << ": " << res.error;
            EXPECT_EQ(Read(path), "=OLD\r\n") << r.name;
        }
        EXPECT_EQ(others({"RCH.txt"}), std::vector<std::string>{}) << r.name;
    }
}

// With a budget of 4 bytes, the 12-byte first line fails partway and the second write fails too.
// close returns the first failure's text, and written() stays at 4, so the later write added
// nothing.
TEST_F(SafeFiles, AppendOnAFullDiskReportsTheFirstFailure) {
    const std::string path = folder + "/TRACE_KEEPALIVE.TXT";
    FullDiskIo disk(4);
    WriteOptions o;
    o.io = &disk;
    WritingFile f;
    ASSERT_TRUE(f.open(path, Kind::Append, o).ok);
    EXPECT_FALSE(f.write("first line\r\n").ok);
    EXPECT_FALSE(f.write("second\r\n").ok);
    const FileResult r = f.close();
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("write failed: No space left on device"), std::string::npos) << r.error;
    EXPECT_EQ(disk.written(), 4u);
}

// A replacement takes the name only at close; until then the name keeps its old content, and
// dropping the WritingFile unclosed leaves no temporary. Replacing a folder is refused.
TEST_F(SafeFiles, ReplacementAppearsWholeAtCloseOrNotAtAll) {
    const std::string path = folder + "/RCH.txt";
    Put(path, "old\r\n");
    {
        WritingFile f;
        ASSERT_TRUE(f.open(path, Kind::Replace).ok);
        ASSERT_TRUE(f.write("=C\r\n").ok);
        EXPECT_EQ(Read(path), "old\r\n");
        // Dropped without close: the old file stays and no temporary file is left.
    }
    EXPECT_EQ(Read(path), "old\r\n");
    EXPECT_EQ(others({"RCH.txt"}), std::vector<std::string>{});

    WritingFile f;
    ASSERT_TRUE(f.open(path, Kind::Replace).ok);
    // The two write results go unchecked; the successful close and the read confirm that both
    // lines landed in order.
    f.write("=C\r\n");
    f.write("=T1\r\n");
    ASSERT_TRUE(f.close().ok);
    EXPECT_EQ(Read(path), "=C\r\n=T1\r\n");

    fs::create_directory(folder + "/SR_MATR.001");
    const FileResult onFolder = ReplaceFile(folder + "/SR_MATR.001", "x");
    EXPECT_FALSE(onFolder.ok);
    EXPECT_NE(onFolder.error.find("a folder has that name"), std::string::npos) << onFolder.error;
}

// Under umask 022 a new file gets 0644, a replaced file keeps its existing 0640, and
// WriteOptions::mode gives a new file 0600. The 07777 mask drops the file-type bits before
// comparing.
TEST_F(SafeFiles, PermissionsOfANewAndOfAReplacedFile) {
    const mode_t old = umask(022);
    const std::string fresh = folder + "/KMCHKCOM.TXT";
    ASSERT_TRUE(ReplaceFile(fresh, "1111\r\n").ok);
    struct stat st {};
    ASSERT_EQ(stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);

    chmod(fresh.c_str(), 0640);
    ASSERT_TRUE(ReplaceFile(fresh, "1011\r\n").ok);
    ASSERT_EQ(stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    WriteOptions ownerOnly;
    ownerOnly.mode = 0600;
    ASSERT_TRUE(ReplaceFile(folder + "/POSDATA.txt", "<xml/>\r\n", ownerOnly).ok);
    ASSERT_EQ(stat((folder + "/POSDATA.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    umask(old);
}

// The error carries the system's text for EEXIST, and the existing content is left untouched.
TEST_F(SafeFiles, CreateNewNeverTakesAnExistingName) {
    const std::string path = folder + "/TRACE_20261205_101010.TXT";
    Put(path, "first run\r\n");
    WritingFile f;
    const FileResult r = f.open(path, Kind::CreateNew);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("File exists"), std::string::npos) << r.error;
    EXPECT_EQ(Read(path), "first run\r\n");
}

// The stale temporary is given a modification time far in the past and is removed. The young one,
// named the same way, and the other dot-files keep current times, and all of them stay.
TEST_F(SafeFiles, LeftoverTemporariesOfACrashAreRemoved) {
    const std::string stale = folder + "/.SR_OUT.001.k1tmp-abc123";
    const std::string young = folder + "/.SR_ERR.001.k1tmp-xyz789";
    Put(stale, "half");
    Put(young, "half");
    Put(folder + "/.hidden", "host's");
    Put(folder + "/.x.k1tmp-toolong1", "host's");
    // utimbuf holds the access time and then the modification time, in seconds since the epoch.
    const struct utimbuf longAgo { 1000000000, 1000000000 };
    utime(stale.c_str(), &longAgo);
    RemoveLeftoverTemporaries(folder);
    std::vector<std::string> left = others();
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{".SR_ERR.001.k1tmp-xyz789", ".hidden",
                                              ".x.k1tmp-toolong1"}));
}

}  // namespace
}  // namespace kalmar1::platform

namespace kalmar1::platform {
namespace {

// Files read at start-up lie in folders others may write: a pipe there must not hold the start
// for ever, and a huge file must not fill the memory.
TEST_F(SafeFiles, ReadingTakesOnlyAPlainFileOfBoundedSize) {
    // Rows cover a plain file and a link to one, which are read, and a missing name, a pipe with
    // no writer, a folder, a device and a 2048-byte file past the 1024 limit, which fail with the
    // error text shown.
    Put(folder + "/plain", "1000\r\n");
    Put(folder + "/big", std::string(2048, 'x'));
    ASSERT_EQ(mkfifo((folder + "/pipe").c_str(), 0600), 0);
    fs::create_directory(folder + "/folder");
    fs::create_symlink(folder + "/plain", folder + "/link");
    struct Row {
        const char* name;
        std::string path;
        bool ok;
        const char* content;
        const char* error;  // a part of the error text
    } rows[] = {
        {"a plain file", folder + "/plain", true, "1000\r\n", ""},
        {"a link to one", folder + "/link", true, "1000\r\n", ""},
        {"missing", folder + "/missing", false, "", "No such file or directory"},
        {"a pipe with no writer", folder + "/pipe", false, "", "not a plain file"},
        {"a folder", folder + "/folder", false, "", "not a plain file"},
        {"a device", "/dev/zero", false, "", "not a plain file"},
        {"past the limit", folder + "/big", false, "", "larger than 1024 bytes"},
    };
    for (const Row& r : rows) {
        // The "stale" preset shows that a failure clears the output to empty; the successful rows
        // have an empty error fragment, which find always matches.
        std::string content = "stale";
        const FileResult result = ReadRegularFile(r.path, content, 1024);
        EXPECT_EQ(result.ok, r.ok) << r.name << ": " << result.error;
        EXPECT_EQ(content, r.content) << r.name;
        EXPECT_NE(result.error.find(r.error), std::string::npos) << r.name << ": " << result.error;
    }
    std::string content;
    // Without a limit argument the default limit is used; cause holds the errno, which is ENOENT
    // for a missing file.
    EXPECT_EQ(ReadRegularFile(folder + "/missing", content).cause, ENOENT);
}

}  // namespace
}  // namespace kalmar1::platform
