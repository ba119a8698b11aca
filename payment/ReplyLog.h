#pragma once

#include <string>

#include "platform/Clock.h"

namespace kalmar1::payment {

// Saves the service's reply as LOG-PAGAME-YYYYMM/POSDATA-YYYYMMDDHHMMSS-<TerminalId>.txt under
// the data folder, followed by CR LF; the folder is made when missing. The reply is written as
// given (the caller masks the card number). Folder and file are made readable by the owner
// only; the file replaces an earlier file or link of that name whole, never writing through a
// link, and a month folder that is a link is refused. Every write is checked.
// A failure, as the payment step's message box names it.
struct LogFailure {
    std::string description;
    int number = 0;
};

// False, with `failure` set, when the folder or the file cannot be made.
bool WriteReplyLog(const std::string& dataFolder, const platform::DateTime& now,
                   const std::string& terminalId, const std::string& reply, LogFailure& failure);

}  // namespace kalmar1::payment
