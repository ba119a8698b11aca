#pragma once

// The kalmar1 executable started as a user or a service manager starts it.

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <filesystem>
#include <string>

namespace kalmar1::app::testing {

struct ProcessRun {
    int exitCode = -1;
    std::string out, err;
};

// The runtime folder of this test process: control sockets of its drivers go here.
inline QString RuntimeDir() {
    static const QTemporaryDir dir;
    return dir.path();
}

// Each test process gets a data mutex and a runtime folder of its own, so that parallel
// tests never meet.
inline QProcessEnvironment TestEnvironment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KALMAR1_MUTEX_NAME",
               QString("/kalmar1-test-%1").arg(QCoreApplication::applicationPid()));
    env.insert("KALMAR1_TIME_SCALE", "0.01");
    env.insert("XDG_RUNTIME_DIR", RuntimeDir());
    env.remove("NOTIFY_SOCKET");
    env.remove("JOURNAL_STREAM");
    return env;
}

inline ProcessRun RunKalmar1(const QStringList& args, int timeoutMs = 20000,
                             const QProcessEnvironment& env = TestEnvironment()) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(KALMAR1_EXE, args);
    ProcessRun r;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(5000);
        return r;
    }
    r.exitCode = p.exitCode();
    r.out = p.readAllStandardOutput().toStdString();
    r.err = p.readAllStandardError().toStdString();
    return r;
}

// A program folder and a data folder in a temporary folder of their own.
struct StationFolders {
    QTemporaryDir dir;
    QString program = dir.path() + "/p";
    QString data = dir.path() + "/d";
    StationFolders() {
        std::filesystem::create_directories(program.toStdString());
        std::filesystem::create_directories(data.toStdString());
    }
};

// Reads the driver's standard error until `text` appears or about `timeoutMs` have passed;
// returns all read so far.
inline std::string ReadErrUntil(QProcess& p, std::string& err, const std::string& text,
                                int timeoutMs = 20000) {
    for (int i = 0; i < timeoutMs / 100 && err.find(text) == std::string::npos; ++i) {
        p.waitForReadyRead(100);
        err += p.readAllStandardError().toStdString();
    }
    return err;
}

// Starts a headless driver and waits until it reports that it is ready; the stderr read so
// far is returned.
inline std::string StartDriver(QProcess& p, const QStringList& args,
                               const QProcessEnvironment& env = TestEnvironment()) {
    p.setProcessEnvironment(env);
    p.start(KALMAR1_EXE, QStringList{"--headless"} + args);
    std::string err;
    if (!p.waitForStarted(10000)) return err;
    return ReadErrUntil(p, err, "state: ready");
}

}  // namespace kalmar1::app::testing
