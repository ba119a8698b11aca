#pragma once

#include <string>
#include <vector>

#include "conversion/ConversionResult.h"
#include "conversion/ConversionServices.h"

namespace kalmar1::conversion {

// What the identification learnt about the register.
struct EcrFlags {
    bool modelGroupA = false;
    bool modelGroupB = false;  // implies group A
    bool returnsEnabled = false;
    bool firmwareVersioned = false;
};

// The settings that change the conversion, with the captions they are shown under.
struct ConversionOptions {
    bool xonXoff = false;                  // "Abilita Conversione Xon-Xoff"
    bool trace = false;                    // "Abilita Trace di Comunicazione"
    bool traceFileOpen = false;            // the run's trace file is open
    bool invertDiscountsOnReturn = false;  // "Abilita Inversione Sconti su Reso"
    bool printArticleCode = false;         // "Stampa Codice Articolo"
    bool onda = false;                     // "Compatib. Protocollo  RCH ONDA"
    bool compZor = false;                  // "Compatibilità con versioni ZOR"
    bool inputFiscal = false;              // invoice mode "Input Fiscale"
};

struct ConversionSetup {
    EcrFlags ecr;
    std::string serialNumber;  // the register's number as shown in "Matricola"
    ConversionOptions options;
    std::string dataFolder;     // no trailing separator; RCH.txt and READ files go here
    std::string programFolder;  // no trailing separator; tempSL.txt goes here
    int channel = 1;            // station channel 1..4
    // The payment step took the file's first line as its payment line: that line is handled,
    // not ignored, and is not reported as a line without a keyword.
    bool firstLineIsPayment = false;
};

// A returned item held back while "Abilita Inversione Sconti su Reso" is on, so that a
// coupon that follows it can be taken off its refund. The item is sent at the next line
// that is not its coupon, or at the end of the file.
struct PendingReturnItem {
    bool held = false;
    std::string head;  // =R<d> or =U/*<d>
    bool totalAmountForm = false;
    std::string quantityPart;  // /*<q>, empty without Q
    std::string rest;          // /(<text>) and the variant suffix
    std::string price;         // P as written; empty without P
    std::string quantity;      // the quantity the price is multiplied by ("1" without Q)
    bool couponTaken = false;
    std::string coupon;         // the coupon's V; empty when none or without V
    std::string couponCommand;  // the coupon as it would have been sent
    std::string codeLine;       // the article code line printed under the item
};

// State that outlives one conversion; the caller owns it and passes the same object to every
// conversion. The caller clears InInvoiceBlock before each conversion.
struct ConversionState {
    bool InInvoiceBlock = false;
    bool returnItem = false;
    PendingReturnItem pendingReturnItem;
    std::string lastCommandCopyFile;  // full path of the last RCH.txt written
};

// Converts the host's command file at `inputPath` into register commands appended to
// `commands`, writing each one also to RCH.txt in the data folder. Done when the conversion
// completed (also for a missing or empty file, after a message); otherwise the reason it
// failed. After an invalid NDCR or DELD line the list holds what was emitted so far and must
// not be sent. With the key-sequence option on, `inputPath` is replaced by the translated file.
ConversionResult ConvertCommandFile(std::string& inputPath, std::vector<std::string>& commands,
                                    const ConversionSetup& setup, ConversionState& state,
                                    ConversionServices& services);

}  // namespace kalmar1::conversion
