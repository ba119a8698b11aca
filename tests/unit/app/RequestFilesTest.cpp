// The request files on a real folder: the order in which a request is ended, as another
// process watching the folder sees it.

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <filesystem>
#include <string>
#include <vector>

#include "app/RequestFiles.h"
#include "app/RunState.h"
#include "platform/Clock.h"

namespace kalmar1::app {
namespace {

namespace fs = std::filesystem;

// The folder's events in the order the kernel reports them: "+NAME" when a file is complete
// (closed after writing, or renamed into place), "-NAME" when it is removed.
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
        run.currentChannel = 2;
    }
    void put(const std::string& name, const std::string& content = "x") {
        ASSERT_TRUE(WriteWholeFile(data + "/" + name, content));
    }

    QTemporaryDir dir;
    std::string data;
    RunState run;
    platform::Clock clock;
    RequestFiles files{dir.path().toStdString(), run, clock};
};

TEST_F(RequestEnd, ResultMarkerIsInPlaceBeforeStartFileGoes) {
    struct Row {
        const char* name;
        bool errFirst;
        std::vector<std::string> events;
    } rows[] = {
        {"success: FINESCO, then SR_START", false, {"+FINESCO.002", "-SR_START.002"}},
        {"failure: SR_ERR already there, no FINESCO", true, {"-SR_START.002"}},
    };
    for (const auto& r : rows) {
        fs::remove(data + "/FINESCO.002");
        fs::remove(data + "/SR_ERR.002");
        put("SR_START.002");
        if (r.errFirst) put("SR_ERR.002", "E503: x\r\n");
        FolderEvents events(data);
        ASSERT_TRUE(events.ok());
        files.SubKillStartFile();
        EXPECT_EQ(events.drain(), r.events) << r.name;
        EXPECT_FALSE(fs::exists(data + "/SR_START.002")) << r.name;
        EXPECT_EQ(fs::exists(data + "/FINESCO.002"), !r.errFirst) << r.name;
        if (!r.errFirst) {
            EXPECT_EQ(ReadWholeFile(data + "/FINESCO.002"), "finesco") << r.name;
        }
    }
}

TEST_F(RequestEnd, NoStartFileNoMarker) {
    files.SubKillStartFile();
    EXPECT_FALSE(fs::exists(data + "/FINESCO.002"));
}

}  // namespace
}  // namespace kalmar1::app
