#pragma once

// The register's command vocabulary as a table: each command family lives in a file of its
// own and adds its handlers here. A new family needs one file with an Add...Commands function
// and one line in BuildCommandTable().

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "tools/sim/Command.h"

namespace kalmar1::sim {

class RegisterCore;

// What a handler did with a command.
struct Outcome {
    std::string answer;  // answer data; empty gives the standard "O" answer
    int error = 0;       // not 0: an "E" answer with this number; the command is not executed

    static Outcome Ok() { return {}; }
    static Outcome Answer(std::string data) { return {std::move(data), 0}; }
    static Outcome Error(int number) { return {{}, number}; }
};

enum class CommandClass {
    Query,     // answered in every state
    Control,   // key, clear, display, settings: no state checks
    Document,  // prints on the receipt roll: needs the key in REG, the cover closed and paper
};

using Handler = std::function<Outcome(const Command&, RegisterCore&)>;

class CommandTable {
public:
    struct Entry {
        std::string key;
        CommandClass commandClass;
        Handler handler;
    };

    // `key` is the start of the command text, e.g. "<</?s", "=R", "=C". When several keys
    // match, the longest wins, and of equal keys the one added last (so that a family can wrap
    // another's handler); a key that ends in a digit does not match a text that goes on with
    // another digit ("=C50" does not match "=C501").
    void add(std::string key, CommandClass commandClass, Handler handler);
    const Entry* find(std::string_view text) const;

private:
    // By key: a key added again replaces the entry it had, and a lookup tries the text's
    // beginnings from the longest key's length down.
    std::map<std::string, Entry, std::less<>> entries_;
    std::size_t longestKey_ = 0;
};

// The families, one file each.
void AddQueryCommands(CommandTable& table);     // QueryCommands.cpp: "<<" queries
void AddControlCommands(CommandTable& table);   // ControlCommands.cpp: =K, =C, =D, settings
void AddDocumentCommands(CommandTable& table);  // DocumentCommands.cpp: receipts, documents
void AddDumpCommands(CommandTable& table);      // DumpCommands.cpp: reading mode, table dumps

// Every family together.
CommandTable BuildCommandTable();

}  // namespace kalmar1::sim
