// The request files on a real folder: the order in which a request is ended, as another
// process watching the folder sees it; links planted under the names the driver writes; a
// full disk.

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/RequestFiles.h"
#include "platform/Clock.h"
#include "tests/support/FullDiskIo.h"

namespace kalmar1::app {
namespace {

namespace fs = std::filesystem;

// The folder's events in the order the kernel reports them: "+NAME" when a file is complete
// (closed after writing, or renamed into place), "-NAME" when it is removed. Temporary files
// of a replacement (hidden names) are left out.
class FolderEvents {
public:
    explicit FolderEvents(const std::string& folder) {
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ >= 0)
            inotify_add_watch(fd_, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE);
    }
    ~FolderEvents() {
        if (fd_ >= 0) close(fd_);
    }
    bool ok() const { return fd_ >= 0; }

    std::vector<std::string> drain() {
        std::vector<std::string> out;
        alignas(inotify_event) char buf[4096];
        pollfd p{fd_, POLLIN, 0};
        while (poll(&p, 1, 100) > 0) {
            const ssize_t n = read(fd_, buf, sizeof buf);
            if (n <= 0) break;
            for (ssize_t i = 0; i < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf + i);
                const std::string name = e->len ? e->name : "";
                if (!name.empty() && name[0] != '.')
                    out.push_back(((e->mask & IN_DELETE) ? "-" : "+") + name);
                i += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
        return out;
    }

private:
    int fd_ = -1;
};

class RequestEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        data = dir.path().toStdString();
    }
    void put(const std::string& name, const std::string& content = "x") {
        ASSERT_TRUE(WriteWholeFile(data + "/" + name, content));
    }

    QTemporaryDir dir;
    std::string data;
    platform::Clock clock;
    RequestFiles files{dir.path().toStdString(), clock};
};

TEST_F(RequestEnd, ResultIsInPlaceBeforeStartFileGoes) {
    const std::string e503 = "E503: x";
    struct Row {
        const char* name;
        std::optional<std::string> error;  // the request's result; nothing: success
        const char* oldErr;                // an SR_ERR left from before; nullptr: none
        std::vector<std::string> events;
    } rows[] = {
        {"success: FINESCO, then SR_START",
         std::nullopt,
         nullptr,
         {"+FINESCO.002", "-SR_START.002"}},
        {"success over an old error",
         std::nullopt,
         "E042: y\r\n",
         {"-SR_ERR.002", "+FINESCO.002", "-SR_START.002"}},
        {"failure: SR_ERR, then SR_START", e503, nullptr, {"+SR_ERR.002", "-SR_START.002"}},
    };
    for (const auto& r : rows) {
        fs::remove(data + "/FINESCO.002");
        fs::remove(data + "/SR_ERR.002");
        put("SR_START.002");
        if (r.oldErr) put("SR_ERR.002", r.oldErr);
        FolderEvents events(data);
        ASSERT_TRUE(events.ok());
        EXPECT_TRUE(files.EndRequest(2, r.error)) << r.name;
        EXPECT_EQ(events.drain(), r.events) << r.name;
        EXPECT_FALSE(fs::exists(data + "/SR_START.002")) << r.name;
        EXPECT_EQ(fs::exists(data + "/FINESCO.002"), !r.error) << r.name;
        EXPECT_EQ(ReadWholeFile(data + "/" + (r.error ? "SR_ERR.002" : "FINESCO.002")),
                  r.error ? *r.error + "\r\n" : "finesco")
            << r.name;
    }
}

// Whatever lies under the result's names, a failure never ends as FINESCO and a request whose
// result could not be put in place keeps its SR_START: the host goes on waiting, it is never
// left with neither file.
TEST_F(RequestEnd, ResultThatCannotBePutInPlaceKeepsTheRequest) {
    struct Row {
        const char* name;
        std::optional<std::string> error;
        const char* folder;  // a non-empty folder planted under this name
    } rows[] = {
        {"failure, a folder under SR_ERR", std::string("E042: z"), "SR_ERR.002"},
        {"success, a folder under FINESCO", std::nullopt, "FINESCO.002"},
        {"success, a folder under SR_ERR", std::nullopt, "SR_ERR.002"},
        {"failure, a folder under FINESCO", std::string("E042: z"), "FINESCO.002"},
    };
    for (const auto& r : rows) {
        put("SR_START.002");
        fs::create_directories(data + "/" + r.folder + "/inside");
        testing::internal::CaptureStderr();
        std::string why;
        EXPECT_FALSE(files.EndRequest(2, r.error, &why)) << r.name;
        testing::internal::GetCapturedStderr();
        EXPECT_NE(why.find(r.folder), std::string::npos) << r.name << ": " << why;
        EXPECT_TRUE(fs::is_regular_file(data + "/SR_START.002")) << r.name;
        if (r.error) {
            EXPECT_FALSE(fs::is_regular_file(data + "/FINESCO.002")) << r.name;
        }
        fs::remove_all(data + "/" + r.folder);
        fs::remove(data + "/SR_ERR.002");
        // Once the name is free the same call ends the request.
        EXPECT_TRUE(files.EndRequest(2, r.error)) << r.name;
        EXPECT_FALSE(fs::exists(data + "/SR_START.002")) << r.name;
        fs::remove(data + "/FINESCO.002");
        fs::remove(data + "/SR_ERR.002");
    }
}

// Every name the driver writes in the data folder, with a link planted under it that leads to
// a file outside: the outside file never changes. A whole file replaces the link; the log
// refuses it and its line goes to stderr.
TEST_F(RequestEnd, PlantedLinksAreReplacedNeverFollowed) {
    const std::string outside = dir.path().toStdString() + "-outside.txt";
    struct Row {
        const char* name;
        std::string file;
        std::function<void(RequestFiles&)> write;
        const char* content;  // nullptr: refused, the link stays
    } rows[] = {
        {"error file", "SR_ERR.002", [](RequestFiles& f) { f.WriteErrFile("E503: x", 2); },
         "E503: x\r\n"},
        {"end marker", "FINESCO.002",
         [this](RequestFiles& f) {
             put("SR_START.002");
             f.EndRequest(2, std::nullopt);
         },
         "finesco"},
        {"output", "SR_OUT.002",
         [](RequestFiles& f) {
             CheckedOutputFile out(f.channelPath("SR_OUT", 2));
             out.writeLine("MATR,80E12345678;");
             EXPECT_TRUE(out.close()) << out.error();
         },
         "MATR,80E12345678;\r\n"},
        {"identification record", "SR_MATR.002",
         [](RequestFiles& f) { WriteLines(f.channelPath("SR_MATR", 2), {"80E12345678"}); },
         "80E12345678\r\n"},
        {"settings file", "KMCHKCOM.TXT",
         [](RequestFiles& f) { WriteWholeFile(f.path("KMCHKCOM.TXT"), "1000\r\n"); }, "1000\r\n"},
        {"log", "LOGFILE.TXT", [](RequestFiles& f) { f.LogLine("Errore nella Kill di SR_OUT"); },
         nullptr},
    };
    for (const auto& r : rows) {
        WriteWholeFile(outside, "precious\n");
        const std::string name = data + "/" + r.file;
        fs::remove(name);
        fs::create_symlink(outside, name);
        testing::internal::CaptureStderr();
        r.write(files);
        const std::string stderrText = testing::internal::GetCapturedStderr();
        EXPECT_EQ(ReadWholeFile(outside), "precious\n") << r.name;
        if (r.content) {
            EXPECT_FALSE(fs::is_symlink(name)) << r.name;
            EXPECT_EQ(ReadWholeFile(name), r.content) << r.name;
        } else {
            EXPECT_TRUE(fs::is_symlink(name)) << r.name;
            EXPECT_NE(stderrText.find(name + ": refused: it is a symbolic link"), std::string::npos)
                << stderrText;
        }
        fs::remove(name);
    }
    fs::remove(outside);
}

TEST_F(RequestEnd, FullDiskIsReportedNeverTakenForSuccess) {
    platform::FullDiskIo disk(3);
    files.setFileIo(&disk);
    put("SR_OUT.002", "earlier\r\n");
    testing::internal::CaptureStderr();

    CheckedOutputFile out(files.channelPath("SR_OUT", 2), files.fileIo());
    EXPECT_TRUE(out.ok());
    out.writeLine("TIME,CASS. 1 10:46 CASSA   1 ,E,A1;");
    out.writeLine("MATR,80E12345678;");
    EXPECT_FALSE(out.close());
    EXPECT_NE(out.error().find("SR_OUT.002: write failed: No space left on device"),
              std::string::npos)
        << out.error();
    // Nothing half-written is put in place.
    EXPECT_EQ(ReadWholeFile(data + "/SR_OUT.002"), "earlier\r\n");

    EXPECT_FALSE(
        files.WriteErrFile("E503: Scontrino aperto, chiudere e riavviare l'esecuzione", 2));
    EXPECT_FALSE(fs::exists(data + "/SR_ERR.002"));

    put("SR_START.002");
    EXPECT_FALSE(files.EndRequest(2, std::nullopt));
    EXPECT_FALSE(fs::exists(data + "/FINESCO.002"));
    EXPECT_TRUE(fs::exists(data + "/SR_START.002"));

    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("SR_ERR.002: write failed: No space left on device; the message was: E503: "
                       "Scontrino aperto"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("FINESCO.002: write failed"), std::string::npos) << log;
    EXPECT_NE(log.find("LOGFILE.TXT: write failed"), std::string::npos) << log;
    EXPECT_EQ(std::count_if(fs::directory_iterator(data), fs::directory_iterator(),
                            [](const auto& e) { return e.path().filename().string()[0] == '.'; }),
              0);
}

TEST_F(RequestEnd, ErrorFileThatCannotBeWrittenGoesToTheLog) {
    fs::create_directory(data + "/SR_ERR.002");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(files.WriteErrFile(
        "E504: Nessun messaggio ricevuto: controllare connessione con l'Ecr", 2));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("SR_ERR.002: refused: a folder has that name"), std::string::npos) << err;
    const std::string log = ReadWholeFile(data + "/LOGFILE.TXT");
    EXPECT_NE(log.find(" Errore nella scrittura di SR_ERR.002: E504: Nessun messaggio ricevuto: "
                       "controllare connessione con l'Ecr\r\n"),
              std::string::npos)
        << log;
}

TEST_F(RequestEnd, StartUpRemovesWhatACrashLeftHalfWritten) {
    const std::string half = data + "/.SR_OUT.002.k1tmp-a1b2c3";
    put(".SR_OUT.002.k1tmp-a1b2c3", "TIME,CASS");
    fs::last_write_time(half, fs::file_time_type::clock::now() - std::chrono::hours(1));
    put("SR_START.002");
    files.StartUpCleanUp();
    EXPECT_TRUE(fs::is_empty(data));
}

// A channel whose cut-short request the start-up has just told keeps what it told, and only
// that; every other channel is cleared.
TEST_F(RequestEnd, StartUpKeepsWhatItToldTheHost) {
    using Keep = RequestFiles::Keep;
    struct Row {
        Keep keep;
        std::vector<std::string> left;
    } rows[] = {
        {Keep::Nothing, {}},
        {Keep::Error, {"SR_ERR.001"}},
        {Keep::Result, {"FINESCO.001", "SR_ERR.001", "SR_OUT.001"}},
        {Keep::ResultAndRequest,
         {"FINESCO.001", "SR_DATI.001", "SR_ERR.001", "SR_OUT.001", "SR_START.001"}},
    };
    for (const Row& r : rows) {
        for (const char* name :
             {"SR_START.001", "SR_DATI.001", "SR_MATR.001", "SR_ERR.001", "SR_OUT.001",
              "FINESCO.001", "SR_ERR.002", "SR_OUT.002", "FINESCO.002"}) {
            put(name);
        }
        files.StartUpCleanUp({r.keep, Keep::Nothing, Keep::Nothing, Keep::Nothing});
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(data)) left.push_back(e.path().filename());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, r.left) << static_cast<int>(r.keep);
        for (const auto& name : left) fs::remove(data + "/" + name);
    }
}

TEST_F(RequestEnd, OutputThatCannotBeStartedIsNoSuccess) {
    fs::create_directory(data + "/SR_OUT.001");
    CheckedOutputFile out(data + "/SR_OUT.001");
    EXPECT_FALSE(out.ok());
    EXPECT_NE(out.error().find("a folder has that name"), std::string::npos) << out.error();
    out.writeLine("x");
    EXPECT_FALSE(out.close());
}

}  // namespace
}  // namespace kalmar1::app
