#pragma once

// The books the virtual register keeps for its reading side: what its table dumps report and
// what a reading with the key in Z position resets. Kept with the register's state
// (RegisterState::dumpBooks); the dump family (DumpCommands.cpp) fills and reads them.

#include <map>
#include <vector>

namespace kalmar1::sim {

struct DumpBooks {
    // Amount in cents (negative for returns) and quantity in thousandths.
    struct Line {
        long long cents = 0;
        long long quantity = 0;
        void add(long long c, long long q) {
            cents += c;
            quantity += q;
        }
    };

    // Reading mode of the models outside group A: "=C6", "=S926", "=C120", then "=R1" (on) or
    // "=R0" (off), then "=S". `chainStep` counts the steps taken so far.
    bool readingMode = false;
    int chainStep = 0;

    // Sale lines of the open receipt, booked when it is paid.
    struct PendingLine {
        int department = 1;
        long long cents = 0;
        long long quantity = 0;
    };
    std::vector<PendingLine> pending;

    // "=C503": totals since the last reset of the table.
    Line sales;                // paid sale receipts
    Line returns;              // paid return documents (positive here)
    long long voidedBase = 0;  // the register's voided total at the last reset
    long long creditBase = 0;  // the register's credit total at the last reset
    // "=C501" and "=C506": by department, each reset on its own.
    std::map<int, Line> departments;
    std::map<int, Line> departmentsPeriod;
    // "=C508": by VAT rate number 1 to 4 (sales, and returns apart).
    std::map<int, Line> vat;
    std::map<int, Line> vatReturns;
    // "=C514": by operator, then by tender (payment type).
    std::map<int, std::map<int, Line>> operators;
};

}  // namespace kalmar1::sim
