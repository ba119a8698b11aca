#include "payment/ReplyLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "payment/PaymentText.h"

namespace kalmar1::payment {

bool WriteReplyLog(const std::string& dataFolder, const platform::DateTime& now,
                   const std::string& terminalId, const std::string& reply, LogFailure& failure) {
    constexpr QFileDevice::Permissions kOwnerOnly =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const QDir data(QFile::decodeName(dataFolder.c_str()));
    const QString folder = data.filePath(QString::fromLatin1(ReplyLogFolderName(now)));
    if (!QFileInfo(folder).isDir() && !QDir().mkdir(folder, kOwnerOnly | QFileDevice::ExeOwner)) {
        failure = {"Path not found", 76};
        return false;
    }
    const QString path =
        QDir(folder).filePath(QFile::decodeName(ReplyLogFileName(now, terminalId).c_str()));
    QFile::remove(path);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, kOwnerOnly)) {
        failure = {"Path/File access error", 75};
        return false;
    }
    const std::string content = reply + "\r\n";
    const bool written = file.write(content.data(), static_cast<qint64>(content.size())) ==
                         static_cast<qint64>(content.size());
    file.close();
    if (!written) {
        failure = {"Device I/O error", 57};
        return false;
    }
    return true;
}

}  // namespace kalmar1::payment
