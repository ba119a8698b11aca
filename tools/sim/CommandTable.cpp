/*
 * Holds the command vocabulary: add stores entries by key and tracks the longest key, find walks
 * the text's beginnings from that length down to the empty one, and BuildCommandTable fills the
 * table one family at a time.
 */
#include "tools/sim/CommandTable.h"

#include <algorithm>

namespace kalmar1::sim {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

void CommandTable::add(std::string key, CommandClass commandClass, Handler handler) {
    longestKey_ = std::max(longestKey_, key.size());
    Entry entry{key, commandClass, std::move(handler)};
    entries_.insert_or_assign(std::move(key), std::move(entry));
}

const CommandTable::Entry* CommandTable::find(std::string_view text) const {
    // Lengths run from min(size, longestKey_) down to 0, so the first hit is the longest key; for
    // "=C501" against a key "=C50", the digit rule skips length 4 and the search goes on with
    // shorter beginnings.
    for (std::size_t length = std::min(text.size(), longestKey_) + 1; length-- > 0;) {
        const auto it = entries_.find(text.substr(0, length));
        if (it == entries_.end()) continue;
        if (length > 0 && IsDigit(text[length - 1]) && text.size() > length &&
            IsDigit(text[length])) {
            continue;
        }
        return &it->second;
    }
    return nullptr;
}

CommandTable BuildCommandTable() {
    CommandTable table;
    AddQueryCommands(table);
    AddControlCommands(table);
    AddDocumentCommands(table);
    AddDumpCommands(table);  // last: it wraps handlers of the families above
    return table;
}

}  // namespace kalmar1::sim
