#pragma once

// What the virtual register remembers between commands. Tests may read and set any of it.

#include <array>
#include <string>

#include "protocol/RegisterStates.h"
#include "tools/sim/DumpBooks.h"

namespace kalmar1::sim {

// Receipt states and error numbers as the driver names them.
using protocol::kErrorCoverOpen;
using protocol::kErrorKeyPosition;
using protocol::kErrorPaperOut;
using protocol::kErrorUnsupported;
using protocol::kInvoiceOpen;
using protocol::kNoDocument;
using protocol::kNonFiscalOpen;
using protocol::kReceiptOpen;

struct RegisterState {
    // "R" REG (=C1), "X" (=C2), "Z" (=C3), "P" manager (=C4); any other letter is off.
    char keyLetter = 'R';
    int receiptState = kNoDocument;
    // The last error answered; the status answer reports it until "=K" clears it.
    int lastError = 0;
    bool coverOpen = false;
    bool paperOut = false;

    // Number of the current or last fiscal document since the last daily closure.
    int documentNumber = 0;
    // Daily closures ("=C10") done so far.
    int closureCount = 0;
    long long dailyTotalCents = 0;    // "<</?1"
    long long grandTotalCents = 0;    // "<</?8"
    long long voidedTotalCents = 0;   // "<</?k"
    long long returnsTotalCents = 0;  // "<</?r"
    long long creditTotalCents = 0;   // "<</?5"

    // The open fiscal document.
    long long receiptTotalCents = 0;
    long long receiptPaidCents = 0;
    long long lastItemCents = 0;  // the base of an item discount
    bool afterSubtotal = false;   // a discount now applies to the whole receipt
    bool paymentStarted = false;  // the total has been printed
    bool nextSaleIsReturn = false;
    enum class DocumentKind { Sale, Return, Void } documentKind = DocumentKind::Sale;
    // A cash movement ("=p" withdrawal, "=e" deposit) waiting for its tender command.
    long long movementCents = 0;
    bool movementPending = false;

    // Invoice header lines ("=A/$n") for the next invoice.
    std::array<std::string, 5> invoiceHeader;
    std::array<std::string, 2> displayLines;  // "=D1", "=D2"
    std::string cashier;
    std::string operatorCode;

    // Duplicate protection: the sequence letter and text of the last executed command and the
    // answer data it got.
    char lastLetter = 'A';
    bool hasLastCommand = false;
    std::string lastCommand;
    std::string lastAnswer;

    // The register's clock runs this many seconds ahead of the machine's (">>/?d" sets it).
    long long clockOffsetSeconds = 0;

    // What the table dumps report (DumpCommands.cpp).
    DumpBooks dumpBooks;
};

}  // namespace kalmar1::sim
