#include "platform/FolderWatch.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <unordered_map>

namespace kalmar1::platform {

// inotify reports what happened to each entry; the watcher only needs the kinds:
//   created, deleted, moved in or out        -> FileNameChanged
//   written (IN_MODIFY)                      -> SizeChanged | LastWriteChanged, since a write
//                                              changes the last-write time and nearly always
//                                              the size, and inotify does not tell them apart
//   attributes, times (IN_ATTRIB)            -> LastWriteChanged
//   the watched folder itself gone or moved  -> FileNameChanged
//   events lost (queue overflow)             -> all three
// Entries that are folders count for nothing (folder names are not file names); with
// sub-folders watched, they only add or renew watches.
namespace {

constexpr std::uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                     IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF |
                                     IN_ONLYDIR | IN_EXCL_UNLINK;

int kindsOf(std::uint32_t mask) {
    int kinds = 0;
    if (mask & (IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO)) kinds |= FileNameChanged;
    if (mask & IN_MODIFY) kinds |= SizeChanged | LastWriteChanged;
    if (mask & IN_ATTRIB) kinds |= LastWriteChanged;
    return kinds;
}

std::string localPath(const QString& p) {
    return QFile::encodeName(p).toStdString();
}

}  // namespace

struct FolderWatch::Impl {
    int fd = -1;
    int rootWd = -1;
    std::string root;
    bool subTree = false;
    std::unordered_map<int, std::string> folders;  // watch descriptor -> folder path
    std::unique_ptr<QSocketNotifier> notifier;
    QTimer tick;
    int interval = 1;
    QElapsedTimer started;     // the ticks fall on multiples of the interval from the start
    QElapsedTimer lastReport;  // invalid until the first report
    int pending = 0;

    int addWatch(const std::string& path) {
        const int wd = inotify_add_watch(fd, path.c_str(), kWatchMask);
        if (wd >= 0) folders[wd] = path;
        return wd;
    }

    // Watches every folder below `path`. True when a file was found there: it may have come
    // before the watch did, so it counts as a change.
    bool addTree(const std::string& path) {
        bool anyFile = false;
        QDirIterator it(
            QFile::decodeName(path.c_str()),
            QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
            QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            const QFileInfo info = it.fileInfo();
            if (info.isDir() && !info.isSymLink()) {
                addWatch(localPath(info.filePath()));
            } else {
                anyFile = true;
            }
        }
        return anyFile;
    }

    // After a folder was moved the paths kept for the watches may be stale: start over.
    void renewTree() {
        for (const auto& [wd, path] : folders) {
            if (wd != rootWd) inotify_rm_watch(fd, wd);
        }
        folders.clear();
        folders[rootWd] = root;
        addTree(root);
    }

    // Reads every event queued by the system; returns the kinds seen.
    int drain() {
        int kinds = 0;
        alignas(inotify_event) char buf[16 * 1024];
        for (;;) {
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            bool renew = false;
            for (ssize_t off = 0; off < n;) {
                const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
                off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
                if (ev->mask & IN_Q_OVERFLOW) {
                    kinds |= FileNameChanged | SizeChanged | LastWriteChanged;
                    if (subTree) renew = true;
                    continue;
                }
                if (ev->mask & IN_IGNORED) {
                    if (ev->wd != rootWd) folders.erase(ev->wd);
                    continue;
                }
                if (ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
                    if (ev->wd == rootWd) kinds |= FileNameChanged;
                    continue;
                }
                if (ev->mask & IN_ISDIR) {
                    if (!subTree) continue;
                    if (ev->mask & (IN_MOVED_FROM | IN_MOVED_TO)) {
                        renew = true;
                    } else if (ev->mask & IN_CREATE) {
                        const auto parent = folders.find(ev->wd);
                        if (parent == folders.end()) continue;
                        const std::string path = parent->second + "/" + ev->name;
                        addWatch(path);
                        if (addTree(path)) kinds |= FileNameChanged;
                    }
                    continue;
                }
                kinds |= kindsOf(ev->mask);
            }
            if (renew) renewTree();
        }
        return kinds;
    }
};

FolderWatch::FolderWatch(QObject* parent) : QObject(parent), impl_(new Impl) {
    impl_->tick.setSingleShot(true);
    impl_->tick.setTimerType(Qt::PreciseTimer);
    connect(&impl_->tick, &QTimer::timeout, this, &FolderWatch::onTick);
}

FolderWatch::~FolderWatch() {
    stop();
}

bool FolderWatch::watching() const {
    return impl_->fd >= 0;
}

void FolderWatch::suspend(bool on) {
    suspended_ = on;
    armTick();
}

bool FolderWatch::start(const std::string& folder, int tickMs, bool startSuspended,
                        bool withSubFolders) {
    stop();
    suspended_ = startSuspended;
    Impl& w = *impl_;
    w.fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (w.fd < 0) {
        stop();
        return false;
    }
    w.root = folder;
    w.subTree = withSubFolders;
    w.rootWd = w.addWatch(folder);
    if (w.rootWd < 0) {
        stop();
        return false;
    }
    if (withSubFolders) w.addTree(folder);
    w.interval = tickMs < 1 ? 1 : tickMs;
    w.started.start();
    w.notifier = std::make_unique<QSocketNotifier>(w.fd, QSocketNotifier::Read);
    connect(w.notifier.get(), &QSocketNotifier::activated, this, &FolderWatch::onNotification);
    return true;
}

void FolderWatch::stop() {
    Impl& w = *impl_;
    w.tick.stop();
    w.notifier.reset();  // before its descriptor is closed
    if (w.fd >= 0) close(w.fd);
    w.fd = -1;
    w.rootWd = -1;
    w.folders.clear();
    w.root.clear();
    w.pending = 0;
    w.lastReport.invalidate();
    suspended_ = false;
}

// A watch that has been quiet for an interval reports the change at once: a host's request is
// picked up on its own event, not a tick later. Changes that follow within the interval wait
// for the tick, so a burst still makes one report.
void FolderWatch::onNotification() {
    Impl& w = *impl_;
    if (w.fd < 0) return;
    w.pending |= w.drain();
    const bool quiet = !w.lastReport.isValid() || w.lastReport.elapsed() >= w.interval;
    if (w.pending != 0 && !suspended_ && !w.tick.isActive() && quiet) {
        onTick();
        return;
    }
    armTick();
}

// The timer runs only while something is pending and the watch is not suspended, so an idle
// watcher costs nothing. It is set for the next multiple of the interval since the start, the
// moment a periodic tick would come, so a change is reported at the first tick after it.
void FolderWatch::armTick() {
    Impl& w = *impl_;
    if (w.fd < 0 || w.pending == 0 || suspended_ || w.tick.isActive()) return;
    const qint64 sinceStart = w.started.elapsed();
    w.tick.start(static_cast<int>(w.interval - sinceStart % w.interval));
}

void FolderWatch::onTick() {
    Impl& w = *impl_;
    if (w.fd < 0 || suspended_) return;
    w.pending |= w.drain();
    const int kinds = w.pending;
    w.pending = 0;
    if (kinds != 0) w.lastReport.start();
    // The handler may service events and so see further ticks; they start from nothing.
    if (kinds != 0) emit ChangeDetected(kinds);
}

bool PathExists(const std::string& path) {
    const auto b = path.find_first_not_of(" \t");
    if (b == std::string::npos) return false;
    const auto e = path.find_last_not_of(" \t");
    struct stat st {};
    return stat(path.substr(b, e - b + 1).c_str(), &st) == 0;
}

}  // namespace kalmar1::platform
