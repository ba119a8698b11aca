#pragma once

// The status fields of the register's answers. Pure.

#include <string>
#include <string_view>

namespace kalmar1::protocol {

// The status fields of an answer payload. "E": error number at 3..6, receipt state at 7..8,
// pending digit at 9. "O": receipt state at 7..8, pending digit at 9. "s": error number at
// 2..5, receipt state at 6..7, key letter at 8. Digits are read as code - 48, unchecked, as
// the register's protocol defines them; a payload too short for a field leaves it alone.
struct StatusFields {
    enum class Kind { None, Error, Ok, Status };
    Kind kind = Kind::None;
    int errorNumber = 0;
    bool hasErrorNumber = false;
    int receiptState = 0;
    bool hasReceiptState = false;
    int pendingDigit = 0;
    bool hasPendingDigit = false;
    std::string keyLetter;
    bool hasKeyLetter = false;
};
StatusFields ReadStatusFields(std::string_view payload);

}  // namespace kalmar1::protocol
