#include "platform/MessageSink.h"

#include <QDateTime>
#include <QString>
#include <cstdio>

namespace kalmar1::platform {

void StderrMessageSink::line(const std::string& kind, const std::string& text) {
    const QByteArray stamp =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")).toUtf8();
    // The program's texts are single-byte; shown as Latin-1 on a UTF-8 terminal.
    const QByteArray shown =
        QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())).toUtf8();
    std::fprintf(stderr, "%s %s: %s\n", stamp.constData(), kind.c_str(), shown.constData());
    std::fflush(stderr);
}

void MessageSink::logLine(const std::string& text) {
    StderrMessageSink::line("warning", text);
}

void StderrMessageSink::messageBox(const std::string& text) {
    line("message", text);
}
void StderrMessageSink::statusLine(const std::string& text) {
    line("status", text);
}
void StderrMessageSink::ecrMessage(const std::string& text) {
    line("ecr", text);
}

}  // namespace kalmar1::platform
