#include "ecrlink/TraceLog.h"

#include <QDir>
#include <QFileInfo>
#include <cstdio>

#include "ecrlink/LinkSettings.h"

namespace kalmar1::ecrlink {

namespace {

std::string Digits(int value, int width) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*d", width, value);
    return buf;
}

QString FromBytes(const std::string& s) {
    return QString::fromLocal8Bit(s.data(), qsizetype(s.size()));
}

std::string ToBytes(const QString& s) {
    return s.toLocal8Bit().toStdString();
}

void WriteLine(QFile& file, const std::string& line) {
    std::string bytes = line;
    bytes += "\r\n";
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    file.flush();
}

}  // namespace

std::string FormatTraceTimestamp(const platform::DateTime& utc) {
    return Digits(utc.year, 4) + Digits(utc.month, 2) + Digits(utc.day, 2) + "_" +
           Digits(utc.hour + 1, 2) + Digits(utc.minute, 2) + Digits(utc.second, 2) + "." +
           Digits(utc.millisecond, 3) + " <--> ";
}

std::string TraceMonthFolderName(const platform::DateTime& local) {
    return "TRACE_" + Digits(local.year, 4) + Digits(local.month, 2);
}

std::string TraceFileName(const platform::DateTime& local) {
    return "TRACE_" + Digits(local.year, 4) + Digits(local.month, 2) + Digits(local.day, 2) + "_" +
           Digits(local.hour, 2) + Digits(local.minute, 2) + Digits(local.second, 2) + ".TXT";
}

std::string TraceLog::FormatTraceTimestamp() const {
    return ecrlink::FormatTraceTimestamp(clock_.utcNow());
}

bool TraceLog::open() {
    close();
    const platform::DateTime now = clock_.localNow();
    const QDir data(FromBytes(settings_.dataFolder));
    const QString month = FromBytes(TraceMonthFolderName(now));
    const QString monthPath = data.filePath(month);
    if (!QFileInfo(monthPath).isDir()) data.mkdir(month);
    const QDir folder = QFileInfo(monthPath).isDir() ? QDir(monthPath) : data;
    const QString path = folder.filePath(FromBytes(TraceFileName(now)));
    file_.setFileName(path);
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        path_.clear();
        return false;
    }
    path_ = ToBytes(path);
    return true;
}

void TraceLog::close() {
    if (file_.isOpen()) file_.close();
}

void TraceLog::write(const std::string& line) {
    if (settings_.trace) writeIfOpen(line);
}

void TraceLog::writeIfOpen(const std::string& line) {
    if (file_.isOpen()) WriteLine(file_, line);
}

void TraceLog::TraceKeepAliveError(const std::string& line) {
    if (!settings_.trace || !settings_.keepAlive || !keepAliveRun_) return;
    QFile file(QDir(FromBytes(settings_.dataFolder)).filePath(kKeepAliveTraceName));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return;
    WriteLine(file, line);
}

}  // namespace kalmar1::ecrlink
