/*
 * Writes one reply log. It makes the month folder owner-only, opens the file for whole replacement
 * with folder links refused, writes the reply plus CR LF and checks the close. The first failing
 * step stops the write and fills `failure` with the description and number the caller's message
 * box shows.
 */
#include "payment/ReplyLog.h"

#include "payment/PaymentText.h"
#include "platform/SafeFiles.h"

namespace kalmar1::payment {

bool WriteReplyLog(const std::string& dataFolder, const platform::DateTime& now,
                   const std::string& terminalId, const std::string& reply, LogFailure& failure) {
    const std::string folder = dataFolder + "/" + ReplyLogFolderName(now);
    // A month folder that is a link is refused: the log never goes where the link leads.
    if (!platform::MakeFolder(folder, 0700)) {
        failure = {"Path not found", 76};
        return false;
    }
    platform::WriteOptions options;
    options.mode = 0600;
    options.folderMayBeLink = false;
    platform::WritingFile file;
    if (!file.open(folder + "/" + ReplyLogFileName(now, terminalId),
                   platform::WritingFile::Kind::Replace, options)) {
        failure = {"Path/File access error", 75};
        return false;
    }
    file.write(reply + "\r\n");
    if (!file.close()) {
        failure = {"Device I/O error", 57};
        return false;
    }
    return true;
}

}  // namespace kalmar1::payment
