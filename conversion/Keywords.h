/*
 * Defines the text keys that the command conversion searches for in each line. These are the
 * service keys, the command keywords, the payment line starts and the two-character field keys,
 * plus two helpers that cut a key down to its keyword or its field letter. A trailing comma in a
 * key means the key is found only where a comma follows the four letters, so "SALE," matches only
 * a SALE that is followed by a field. kEveryKeyword collects the keywords used to decide whether a
 * line holds any at all. kInvoiceDate and kPluByNumber are kept out of it.
 */
#pragma once

#include <string_view>

// The keys searched for in a command line. A key counts wherever it occurs in the line, in
// any case; the converter tests them in the order the line loop lists them.
namespace kalmar1::conversion::keys {

// Service keys, tested on the line as the host wrote it.
inline constexpr std::string_view kJournalReprint = "RLPR";
// ServiceLine tests these keys in the order RLPR, READ, TRAS, REDT, SEDT, DGDD, and the first
// match wins, so a line holding two of them is handled as the earlier one.
inline constexpr std::string_view kRead = "READ";
// PassThrough sends what follows the line's first ':' unchanged, with one trailing ';' removed.
inline constexpr std::string_view kPassThrough = "TRAS,";
inline constexpr std::string_view kReadDate = "REDT";
inline constexpr std::string_view kSetDate = "SEDT";
inline constexpr std::string_view kJournalByDate = "DGDD";

// Keys tested on the normalised line.
inline constexpr std::string_view kRegisterKey = "REGK";
inline constexpr std::string_view kOpen = "OPEN,";
inline constexpr std::string_view kOpenNonFiscal = "OPNF";
inline constexpr std::string_view kCloseNonFiscal = "CLNF";
inline constexpr std::string_view kReturnDocument = "NDCR";
inline constexpr std::string_view kVoidDocument = "DELD";
inline constexpr std::string_view kInvoiceOpen = "OPFS";
inline constexpr std::string_view kInvoiceClose = "CLFS";
inline constexpr std::string_view kXKey = "XKEY";
inline constexpr std::string_view kZKey = "ZKEY";
inline constexpr std::string_view kManagerKey = "MGRK";
inline constexpr std::string_view kSubtotal = "SUBT";
inline constexpr std::string_view kClear = "CLEA,";
inline constexpr std::string_view kOperator = "OPER,";
inline constexpr std::string_view kSale = "SALE,";
inline constexpr std::string_view kPlu = "PLUD,";
inline constexpr std::string_view kItemPercentDiscount = "DISC,";
inline constexpr std::string_view kItemPercentSurcharge = "MAGG,";
inline constexpr std::string_view kSubtotalSurcharge = "ADDS,";
inline constexpr std::string_view kItemSurcharge = "ADDI,";
inline constexpr std::string_view kSubtotalPercentDiscount = "DOST,";
inline constexpr std::string_view kSubtotalPercentSurcharge = "MOST,";
inline constexpr std::string_view kCoupon = "COUP,";
inline constexpr std::string_view kSubtotalDiscount = "COST,";
inline constexpr std::string_view kCourtesyLine = "EXTL,";
inline constexpr std::string_view kPrint = "PRNT,";
inline constexpr std::string_view kFunction = "FUNC,";
inline constexpr std::string_view kDisplay = "DISP,";
inline constexpr std::string_view kLottery = "LOTT,";
inline constexpr std::string_view kCashier = "CLER,";
inline constexpr std::string_view kChange = "CHAN,";
// CASH carries no comma, so it matches wherever the four letters occur. A line starting "TEND,N1"
// is treated as cash through kTenderCash as well.
inline constexpr std::string_view kCash = "CASH";
inline constexpr std::string_view kCheque = "CHEQ";
inline constexpr std::string_view kCredit = "CRED";
inline constexpr std::string_view kCard = "CARD";
inline constexpr std::string_view kTicket = "TICK";
// HasOrAlone also accepts "TEND;" with no fields, and Tender then defaults N to 5.
inline constexpr std::string_view kTender = "TEND,";
inline constexpr std::string_view kBank = "BANC";
inline constexpr std::string_view kWithdrawal = "PREL,";
inline constexpr std::string_view kDeposit = "DEPO,";
inline constexpr std::string_view kEuroRecovery = "RECO,";
inline constexpr std::string_view kQrCode = "QRCO";
inline constexpr std::string_view kBarcode = "BARC";
// The FUNC line with N39 produces no register command in FunctionLine, and the tax code is read
// from it elsewhere. KeywordOf reduces it to "FUNC".
inline constexpr std::string_view kTaxCodeMark = "FUNC,N39";

// Every keyword of the language, service keys included; a line that holds none of them is
// left out with a warning. "DATE" is read only inside an invoice.
inline constexpr std::string_view kEveryKeyword[] = {kJournalReprint,
                                                     kRead,
                                                     kPassThrough,
                                                     kReadDate,
                                                     kSetDate,
                                                     kJournalByDate,
                                                     kRegisterKey,
                                                     kOpen,
                                                     kOpenNonFiscal,
                                                     kCloseNonFiscal,
                                                     kReturnDocument,
                                                     kVoidDocument,
                                                     kInvoiceOpen,
                                                     kInvoiceClose,
                                                     kXKey,
                                                     kZKey,
                                                     kManagerKey,
                                                     kSubtotal,
                                                     kClear,
                                                     kOperator,
                                                     kSale,
                                                     kPlu,
                                                     kItemPercentDiscount,
                                                     kItemPercentSurcharge,
                                                     kSubtotalSurcharge,
                                                     kItemSurcharge,
                                                     kSubtotalPercentDiscount,
                                                     kSubtotalPercentSurcharge,
                                                     kCoupon,
                                                     kSubtotalDiscount,
                                                     kCourtesyLine,
                                                     kPrint,
                                                     kFunction,
                                                     kDisplay,
                                                     kLottery,
                                                     kCashier,
                                                     kChange,
                                                     kCash,
                                                     kCheque,
                                                     kCredit,
                                                     kCard,
                                                     kTicket,
                                                     kTender,
                                                     kBank,
                                                     kWithdrawal,
                                                     kDeposit,
                                                     kEuroRecovery,
                                                     kQrCode,
                                                     kBarcode};
// DATE is kept out of kEveryKeyword, so a line holding only DATE outside an invoice counts as
// holding no keyword.
inline constexpr std::string_view kInvoiceDate = "DATE";

// Written by the key-sequence translation for a PLU key; no line of the language starts with it.
inline constexpr std::string_view kPluByNumber = "PLUI";

// Line starts that stand for a payment keyword.
inline constexpr std::string_view kTenderCash = "TEND,N1";
// These starts are compared with StartsWith on the normalised line. A prefix test also matches
// longer numbers: "TEND,N10" starts with "TEND,N1".
inline constexpr std::string_view kTenderCheque = "TEND,N2";
inline constexpr std::string_view kTenderCard = "TEND,N3";
inline constexpr std::string_view kTenderBank = "TEND,N4";

// Field keys.
inline constexpr std::string_view kFieldText = ",:";
// Every field key opens with ',', so KeyWindows::MayHold first checks the character after a comma
// before trying the window hash. LineInput::Has never counts a field key as a keyword seen.
inline constexpr std::string_view kFieldN = ",N";
inline constexpr std::string_view kFieldP = ",P";
inline constexpr std::string_view kFieldQ = ",Q";
inline constexpr std::string_view kFieldV = ",V";
inline constexpr std::string_view kFieldC = ",C";
inline constexpr std::string_view kFieldT = ",T";
inline constexpr std::string_view kFieldD = ",D";
inline constexpr std::string_view kFieldF = ",F";
inline constexpr std::string_view kFieldH = ",H";
inline constexpr std::string_view kFieldI = ",I";  // an invoice sale's VAT rate
inline constexpr std::string_view kFieldR = ",R";
inline constexpr std::string_view kFieldZ = ",Z";
inline constexpr std::string_view kFieldPercent = ",%";
inline constexpr std::string_view kFieldReference = ",>";
inline constexpr std::string_view kFieldHeader2 = ",<";
inline constexpr std::string_view kFieldHeader3 = ",=";
inline constexpr std::string_view kFieldHeader5 = ",?";
// The search is by substring, so ",S" is also found on a line that holds only ",S1", ",S2" or
// ",S3".
inline constexpr std::string_view kFieldS = ",S";
inline constexpr std::string_view kFieldS1 = ",S1";
inline constexpr std::string_view kFieldS2 = ",S2";
inline constexpr std::string_view kFieldS3 = ",S3";

// The keyword of a key: its four letters, without the comma some keys carry ("SALE," -> "SALE").
constexpr std::string_view KeywordOf(std::string_view key) {
    // For a key shorter than four characters substr returns the whole key. For "FUNC,N39" it
    // returns "FUNC".
    return key.substr(0, 4);
}

// The letter that opens a field within a line's part (",N" -> 'N', ",:" -> ':').
constexpr char FieldLetter(std::string_view fieldKey) {
    // The key needs at least two characters; for example, PassThrough takes ':' from kFieldText
    // this way.
    return fieldKey[1];
}

}  // namespace kalmar1::conversion::keys
