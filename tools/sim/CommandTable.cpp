#include "tools/sim/CommandTable.h"

namespace kalmar1::sim {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

void CommandTable::add(std::string key, CommandClass commandClass, Handler handler) {
    entries_.push_back({std::move(key), commandClass, std::move(handler)});
}

const CommandTable::Entry* CommandTable::find(std::string_view text) const {
    const Entry* best = nullptr;
    for (const auto& e : entries_) {
        if (!text.starts_with(e.key)) continue;
        if (!e.key.empty() && IsDigit(e.key.back()) && text.size() > e.key.size() &&
            IsDigit(text[e.key.size()])) {
            continue;
        }
        if (best == nullptr || e.key.size() >= best->key.size()) best = &e;
    }
    return best;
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
