/*
 * Picks the status fields out of an answer payload by its first character, each at fixed one-based
 * positions, setting a has-flag for every field the payload is long enough to hold.
 */
#include "protocol/StatusFields.h"

namespace kalmar1::protocol {

namespace {

// from1 is one-based; callers check the length first, and a non-digit character still adds its
// code - 48.
int DigitsValue(std::string_view payload, std::size_t from1, std::size_t count) {
    int v = 0;
    for (std::size_t i = 0; i < count; ++i) {
        v = v * 10 + (static_cast<unsigned char>(payload[from1 - 1 + i]) - 48);
    }
    return v;
}

// "E" and "O" answers carry the receipt state and the pending digit at the same places.
void ReadStateAndPending(std::string_view payload, StatusFields& f) {
    // The state needs characters 7 and 8, hence at least 8; the pending digit at 9 needs 9.
    if (payload.size() >= 8) {
        f.receiptState = DigitsValue(payload, 7, 2);
        f.hasReceiptState = true;
    }
    if (payload.size() >= 9) {
        f.pendingDigit = DigitsValue(payload, 9, 1);
        f.hasPendingDigit = true;
    }
}

}  // namespace

StatusFields ReadStatusFields(std::string_view payload) {
    StatusFields f;
    if (payload.empty()) return f;
    switch (payload[0]) {
        case 'E':
            f.kind = StatusFields::Kind::Error;
            if (payload.size() >= 6) {
                f.errorNumber = DigitsValue(payload, 3, 4);
                f.hasErrorNumber = true;
            }
            ReadStateAndPending(payload, f);
            break;
        case 'O':
            f.kind = StatusFields::Kind::Ok;
            ReadStateAndPending(payload, f);
            break;
        case 's':
            f.kind = StatusFields::Kind::Status;
            if (payload.size() >= 5) {
                f.errorNumber = DigitsValue(payload, 2, 4);
                f.hasErrorNumber = true;
            }
            if (payload.size() >= 7) {
                f.receiptState = DigitsValue(payload, 6, 2);
                f.hasReceiptState = true;
            }
            if (payload.size() >= 8) {
                // Character 8 is index 7.
                f.keyLetter = std::string(1, payload[7]);
                f.hasKeyLetter = true;
            }
            break;
        // Payloads starting with anything else, or empty ones, keep Kind::None with no field set.
        default:
            break;
    }
    return f;
}

}  // namespace kalmar1::protocol
