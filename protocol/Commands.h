#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/Frames.h"

// Every register command the driver sends, built in this one place: the conversion's, the
// run's, the dumps', the link's and the payment receipt's. A parameter given as std::nullopt is
// a field the host left out: its modifier is left out entirely.
namespace kalmar1::protocol::ecr {

using Opt = std::optional<std::string>;

// The fixed commands that tables built at compile time name; the functions below that send the
// same command return these.
inline constexpr char kStatusQuery[] = "<</?s";
inline constexpr char kSequenceQuery[] = "<</?u";  // the register's last sequence letter
inline constexpr char kModelQuery[] = "<</?m";
inline constexpr char kFirmwareQuery[] = "<</?f";
inline constexpr char kInformationQuery[] = "<</?i/*3";
inline constexpr char kDateTimeQuery[] = "<</?d";        // "DATA_ORA"
inline constexpr char kGrandTotalQuery[] = "<</?8";      // "GRAN TOTALE"
inline constexpr char kVoidedReceiptsQuery[] = "<</?k";  // "TOT. ANN. SCONTR."
inline constexpr char kDailyTotalQuery[] = "<</?1";      // "TOT. FISCALE GIORN."
inline constexpr char kClosureNumberQuery[] = "<</?7";   // "NUM. CHIUS. GIORN."
inline constexpr char kReturnsTotalQuery[] = "<</?r";    // "TOT. RESI"
inline constexpr char kCreditTotalQuery[] = "<</?5";     // "TOT. CREDITO"
inline constexpr char kDailyClosure[] = "=C10";
inline constexpr char kDepartmentsData[] = "=C501";
inline constexpr char kTotalsData[] = "=C503";
inline constexpr char kDepartments2Data[] = "=C506";
inline constexpr char kVatData[] = "=C508";
inline constexpr char kOperatorsData[] = "=C514";

// Whether `command` is the daily closure, or carries it: its answers take far longer.
bool CarriesDailyClosure(std::string_view command);

// Keys and functions.
std::string Clear();                                                    // =K
std::string KeyRegister();                                              // =C1
std::string KeyX();                                                     // =C2
std::string KeyZ();                                                     // =C3
std::string KeyManager();                                               // =C4
std::string Function(std::string_view number);                          // =C<n>
std::string OpenDrawerFunction();                                       // =C86
std::string JournalReprintFunction();                                   // =C453/$1
std::string JournalByDate(std::string_view from, std::string_view to);  // :=C451/$1/&../[..
std::string DataFunctionWithParameter(std::string_view number);         // =C501//$1 and kin
std::string PrintModeOne();                                             // >U/$1
std::string SetDateTime(std::string_view date, std::string_view time);  // >>/?d/$../*..

// Lines that are not register commands but travel in the list: the point where the
// transmission reads the register's date, and what an invalid date line leaves.
std::string ReadDateMarker();   // REDT
std::string InvalidDateLine();  // 1

// Sales.
std::string Sale(const Opt& department, const Opt& price, const Opt& quantity, const Opt& text);
std::string SaleHead(const Opt& department);              // =R<d>
std::string TotalAmountSaleHead(const Opt& department);   // =U/*<d>
std::string PriceModifier(std::string_view amount);       // /$<a>
std::string QuantityModifier(std::string_view quantity);  // /*<q>
std::string TextModifier(std::string_view text);          // /(<text>)
std::string VariantModifier(std::string_view variant);    // /&<v>
std::string ReturnNextItem();                             // =r
std::string Subtotal();                                   // =S
std::string SubtotalLower();                              // =s
std::string Change(const Opt& value);                     // =v<h>

// Payments and cash movements.
std::string Tender(std::string_view number, const Opt& amount, const Opt& text);
std::string Withdrawal(const Opt& amount);  // =p/$<a>
std::string Deposit(const Opt& amount);     // =e/$<a>

// Discounts and surcharges.
std::string PercentDiscount(const Opt& percent, const Opt& text);   // =%-/*<p>/(..)
std::string PercentSurcharge(const Opt& percent, const Opt& text);  // =%+/*<p>/(..)
std::string AmountDiscount(const Opt& amount, const Opt& text);     // =V-/*<a>/(..)
std::string AmountSurcharge(const Opt& amount, const Opt& text);    // =V+/*<a>/(..)
std::string ItemSurcharge(const Opt& amount, const Opt& text);      // =V, =V+/*<a>, /(..)

// Return documents and voids.
std::string ReturnDocument(std::string_view date);                               // =r/&<date>
std::string VoidDocument(std::string_view date);                                 // =k/&<date>
std::string Void();                                                              // =k
std::string DocumentNumbers(std::string_view closure, std::string_view number);  // /[z/]n
std::string ReferenceKind(char kind);                                            // /!<k>
std::string ReferenceDevice(std::string_view device);                            // /(<device>)

// Printed text and codes.
std::string TextLine(std::string_view text);                        // ="/(<text>)
std::string BlankLine();                                            // ="/( )
std::string CustomerTaxCode(std::string_view code);                 // ="/?C/(<code>)
std::string LotteryCode(std::string_view code);                     // ="/?L/$1/(<code>)
std::string Barcode(std::string_view type, std::string_view data);  // ="/$<t>/(<data>)
inline constexpr std::string_view kQrCodeType = "11";
// Whether a code's data goes to the register whole in one barcode command: it fits the frame,
// holds no ")" (which ends the command's text) and no control byte (which the frame reader
// takes for framing).
bool FitsBarcodeCommand(std::string_view type, std::string_view data);
std::string HeaderLineMarker();                               // /&1: text before the first item
std::string DoubleHeightModifier();                           // /*2
std::string Display(const Opt& line, std::string_view text);  // =D<n>/(<text>)

// Operators, cashiers, non-fiscal documents.
std::string Operator(std::string_view code);  // =O<c>
std::string Cashier(std::string_view code);   // =#<c>
std::string OpenNonFiscal();                  // =o
std::string CloseNonFiscal();                 // =c

// Commands sent by the run, the dumps, the totals read-out and the link rather than by the
// conversion; kept here so that the whole vocabulary lives in one file.
std::string EmptyTextLine();                        // ="/()
std::string KeyOrFunction6();                       // =C6
std::string Function120();                          // =C120
std::string DataFunction(std::string_view number);  // =C501, =C503, =C506, =C508, =C514
std::string ServiceSubtotal();                      // =S926
std::string DumpModeSetting(bool on);               // =R1, =R0 inside the service chain
std::string PrintModeOneTestReceipt();              // >U/$1/
std::string StatusQuery();                          // <</?s
std::string SequenceQuery();                        // <</?u
std::string ModelQuery();                           // <</?m
std::string FirmwareQuery();                        // <</?f
std::string InformationQuery();                     // <</?i/*3
std::string DateTimeQuery();                        // <</?d  "DATA_ORA"
std::string GrandTotalQuery();                      // <</?8  "GRAN TOTALE"
std::string VoidedReceiptsQuery();                  // <</?k  "TOT. ANN. SCONTR."
std::string DailyTotalQuery();                      // <</?1  "TOT. FISCALE GIORN."
std::string ClosureNumberQuery();                   // <</?7  "NUM. CHIUS. GIORN."
std::string ReturnsTotalQuery();                    // <</?r  "TOT. RESI"
std::string CreditTotalQuery();                     // <</?5  "TOT. CREDITO"

// Invoice on the receipt printer.
std::string InvoiceHeaderLine(int line, std::string_view text);  // =A/$<n>/(<text>)
std::string InvoiceStart();                                      // =F/*4
std::string InvoiceStartWithTotal(std::string_view amount);      // =F/*5/$<a>/&0/]1

}  // namespace kalmar1::protocol::ecr
