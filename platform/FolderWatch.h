#pragma once

#include <QObject>
#include <memory>
#include <string>

namespace kalmar1::platform {

// The kinds of change one ChangeDetected event carries, OR-ed together.
enum WatchChangeKind : int {
    FileNameChanged = 1,   // a file was created, deleted or renamed
    SizeChanged = 2,       // a file's size changed
    LastWriteChanged = 4,  // a file's last-write time changed
};

// A doorbell on one folder: tells its owner, on the main thread, that files in the folder were
// created, deleted, renamed, resized or written since the last report. It knows nothing of
// what the files are; the owner looks for itself.
//
// The system's change notifications only record which kinds were seen. At most one
// ChangeDetected is raised per `tickMs` ms, with every kind seen since the last one: a change
// after a quiet interval is reported at once, later ones at the next tick. While suspended
// nothing is raised and what comes stays pending until the first tick after the suspension
// ends.
class FolderWatch : public QObject {
    Q_OBJECT
public:
    explicit FolderWatch(QObject* parent = nullptr);
    ~FolderWatch() override;  // stops the watch

    bool suspended() const { return suspended_; }
    // Takes effect at the next tick.
    void suspend(bool on);

    // Ends any watch in progress, then watches `folder` (with its sub-folders when
    // `withSubFolders`). False, with everything released, when the folder cannot be watched.
    bool start(const std::string& folder, int tickMs, bool startSuspended, bool withSubFolders);
    // Ends the watch and clears the suspended flag; harmless when none runs.
    void stop();
    bool watching() const;

signals:
    void ChangeDetected(int kinds);

private:
    struct Impl;
    void onNotification();
    void onTick();
    void armTick();

    std::unique_ptr<Impl> impl_;
    bool suspended_ = false;
};

// True when `path`, with blanks around it removed, names an existing file or folder.
bool PathExists(const std::string& path);

}  // namespace kalmar1::platform
