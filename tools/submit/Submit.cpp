/*
 * Sends one request to the driver through the folder protocol of a channel and waits for it to
 * end. SubmitAndWait checks the arguments and reads the command file. It starts a folder watch,
 * refuses while SR_START is still there and removes earlier result files. It then writes SR_DATI
 * and SR_START and waits through the event pump, first for SR_START to go and then, within a short
 * grace, for FINESCO or SR_ERR. One time-out covers both waits. The helpers wrap Qt file calls and
 * hand back Qt's error text through an out-parameter.
 */
#include "tools/submit/Submit.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>

#include "platform/Clock.h"
#include "platform/EventPump.h"
#include "platform/FolderWatch.h"

namespace kalmar1::submit {

namespace {

// Fast enough that the wait adds nothing noticeable to a request.
constexpr int kWatchTickMs = 5;

// On a failed open, `error` gets Qt's text and `bytes` is left as it was.
bool readAll(const std::string& path, std::string& bytes, std::string& error) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) {
        error = f.errorString().toStdString();
        return false;
    }
    bytes = f.readAll().toStdString();
    return true;
}

// QSaveFile writes to a temporary file and commit() puts it in place, so a short write or a failed
// commit leaves the target untouched.
bool writeAll(const std::string& path, const std::string& bytes, std::string& error) {
    QSaveFile f(QString::fromStdString(path));  // whole or not at all
    if (!f.open(QIODevice::WriteOnly) ||
        f.write(bytes.data(), static_cast<qint64>(bytes.size())) !=
            static_cast<qint64>(bytes.size()) ||
        !f.commit()) {
        error = f.errorString().toStdString();
        return false;
    }
    return true;
}

bool exists(const std::string& path) {
    return QFile::exists(QString::fromStdString(path));
}

}  // namespace

SubmitResult SubmitAndWait(const SubmitRequest& request, platform::EventPump& pump,
                           std::string& output, std::string& message) {
    if (request.channel < 1 || request.channel > 4) {
        message = "the channel must be 1 to 4";
        return NotSubmitted;
    }
    if (!QFileInfo(QString::fromStdString(request.dataDir)).isDir()) {
        message = "the data folder " + request.dataDir + " does not exist";
        return NotSubmitted;
    }
    // Channel 3 gives ".003", so the files are dataDir/SR_START.003, dataDir/SR_DATI.003 and so
    // on.
    const std::string suffix = ".00" + std::to_string(request.channel);
    auto file = [&](const char* name) { return request.dataDir + "/" + name + suffix; };
    const std::string start = file("SR_START"), dati = file("SR_DATI"), out = file("SR_OUT"),
                      err = file("SR_ERR"), finesco = file("FINESCO");

    std::string commands, error;
    if (!readAll(request.commandFile, commands, error)) {
        message = "cannot read " + request.commandFile + ": " + error;
        return NotSubmitted;
    }
    // The watcher lives until the function returns, through both waits.
    platform::FolderWatch watcher;
    if (!watcher.start(request.dataDir, kWatchTickMs, false, false)) {
        message = "cannot watch the data folder " + request.dataDir;
        return NotSubmitted;
    }
    if (exists(start)) {
        message = "a request is still pending on channel " + std::to_string(request.channel) +
                  " (" + start + " exists)";
        return NotSubmitted;
    }
    // Whatever result files are read afterwards then belong to this request, not an earlier one.
    for (const std::string& old : {finesco, err, out}) {
        if (exists(old) && !QFile::remove(QString::fromStdString(old))) {
            message = "cannot remove the earlier result " + old;
            return NotSubmitted;
        }
    }
    // Taken before the writes, so the elapsed time also counts writing and the first wait.
    const std::int64_t begin = pump.clock().monotonicMs();
    // The command file complete first; SR_START, which the driver acts on, last.
    if (!writeAll(dati, commands, error) || !writeAll(start, "", error)) {
        message = "cannot write the request: " + error;
        return NotSubmitted;
    }

    // The driver writes SR_ERR or FINESCO before SR_START goes; a result that follows the
    // removal is still taken, within a short grace.
    const auto result = [&] { return exists(err) || exists(finesco); };
    // The first wait may use the whole time-out.
    if (!pump.waitUntil([&] { return !exists(start); }, request.timeoutMs)) {
        message = "no answer: " + start + " is still there";
        return TimedOut;
    }
    const platform::Clock& clock = pump.clock();
    // Clock time is divided by the time scale to give real milliseconds. With scale 1, a time-out
    // of 60000 and SR_START gone at 59000, `left` is 1000.
    const auto elapsed = static_cast<std::int64_t>(
        static_cast<double>(clock.monotonicMs() - begin) / clock.timeScale());
    const std::int64_t left = request.timeoutMs - elapsed;
    const std::int64_t grace = kResultGraceMs;
    // Waits min(left, 2000), or 0 if the time-out is already spent. If nothing comes and `left`
    // was at most the grace, the time-out itself ended the wait, so this is TimedOut. With `left`
    // at 10000 the full grace ran out, so the request is Dropped.
    if (!pump.waitUntil(result, std::max<std::int64_t>(0, std::min(left, grace)))) {
        if (left <= grace) {
            message = start + " was removed but neither " + finesco + " nor " + err + " appeared";
            return TimedOut;
        }
        message = start + " was removed without " + finesco + " or " + err +
                  ": the request was dropped (not run, or its result could not be written); look "
                  "at the register's last document before sending it again";
        return Dropped;
    }
    // A failed read of SR_OUT only sets `message`, and the outcome still follows SR_ERR or
    // FINESCO. On Done, a non-empty `message` therefore means SR_OUT could not be read.
    if (exists(out) && !readAll(out, output, error)) {
        message = "cannot read " + out + ": " + error;
    }
    if (exists(err)) {
        // The SR_ERR text replaces any earlier message. Its trailing CR and LF are cut so it
        // prints as one line.
        if (!readAll(err, message, error)) message = "cannot read " + err + ": " + error;
        while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) {
            message.pop_back();
        }
        return Failed;
    }
    return Done;
}

}  // namespace kalmar1::submit
