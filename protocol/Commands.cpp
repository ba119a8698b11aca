#include "protocol/Commands.h"

namespace kalmar1::protocol::ecr {
namespace {

// Concatenates the parts in order with no separator; Join({"=C", "86"}) gives "=C86".
std::string Join(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (std::string_view p : parts) out += p;
    return out;
}

// An unset value adds nothing, not even the modifier; with price "150" the modifier "/$" gives
// "/$150".
void AppendIf(std::string& command, std::string_view modifier, const Opt& value) {
    if (value) {
        command += modifier;
        command += *value;
    }
}

void AppendText(std::string& command, const Opt& text) {
    if (text) command += TextModifier(*text);
}

}  // namespace

std::string Clear() {
    return "=K";
}
std::string KeyRegister() {
    return "=C1";
}
std::string KeyX() {
    return "=C2";
}
std::string KeyZ() {
    return "=C3";
}
std::string KeyManager() {
    return "=C4";
}
std::string Function(std::string_view number) {
    return Join({"=C", number});
}
std::string OpenDrawerFunction() {
    return "=C86";
}
std::string JournalReprintFunction() {
    return "=C453/$1";
}
// Dates are passed through unchanged; from "A" to "B" gives ":=C451/$1/&A/[B".
std::string JournalByDate(std::string_view from, std::string_view to) {
    return Join({":=C451/$1/&", from, "/[", to});
}
std::string DataFunctionWithParameter(std::string_view number) {
    return Join({"=C", number, "//$1"});
}
std::string PrintModeOne() {
    return ">U/$1";
}
std::string SetDateTime(std::string_view date, std::string_view time) {
    return Join({">>/?d/$", date, "/*", time});
}

std::string ReadDateMarker() {
    return "REDT";
}
std::string InvalidDateLine() {
    return "1";
}

std::string Sale(const Opt& department, const Opt& price, const Opt& quantity, const Opt& text) {
    std::string c = SaleHead(department);
    AppendIf(c, "/$", price);
    AppendIf(c, "/*", quantity);
    AppendText(c, text);
    return c;
}
// With no department the head is the bare "=R".
std::string SaleHead(const Opt& department) {
    return "=R" + department.value_or("");
}
std::string TotalAmountSaleHead(const Opt& department) {
    return "=U/*" + department.value_or("");
}
std::string PriceModifier(std::string_view amount) {
    return Join({"/$", amount});
}
std::string QuantityModifier(std::string_view quantity) {
    return Join({"/*", quantity});
}
std::string TextModifier(std::string_view text) {
    return Join({"/(", text, ")"});
}
std::string VariantModifier(std::string_view variant) {
    return Join({"/&", variant});
}
std::string ReturnNextItem() {
    return "=r";
}
std::string Subtotal() {
    return "=S";
}
std::string SubtotalLower() {
    return "=s";
}
std::string Change(const Opt& value) {
    return "=v" + value.value_or("");
}

std::string Tender(std::string_view number, const Opt& amount, const Opt& text) {
    std::string c = Join({"=T", number});
    AppendIf(c, "/$", amount);
    AppendText(c, text);
    return c;
}
std::string Withdrawal(const Opt& amount) {
    std::string c = "=p";
    AppendIf(c, "/$", amount);
    return c;
}
std::string Deposit(const Opt& amount) {
    std::string c = "=e";
    AppendIf(c, "/$", amount);
    return c;
}

namespace {
std::string Adjustment(std::string_view head, const Opt& value, const Opt& text) {
    std::string c(head);
    AppendIf(c, "/*", value);
    AppendText(c, text);
    return c;
}
}  // namespace

std::string PercentDiscount(const Opt& percent, const Opt& text) {
    return Adjustment("=%-", percent, text);
}
std::string PercentSurcharge(const Opt& percent, const Opt& text) {
    return Adjustment("=%+", percent, text);
}
std::string AmountDiscount(const Opt& amount, const Opt& text) {
    return Adjustment("=V-", amount, text);
}
std::string AmountSurcharge(const Opt& amount, const Opt& text) {
    return Adjustment("=V+", amount, text);
}
std::string ItemSurcharge(const Opt& amount, const Opt& text) {
    // With an amount this equals AmountSurcharge; without one it gives "=V" with no sign, followed
    // only by any text.
    return amount ? AmountSurcharge(amount, text) : Adjustment("=V", std::nullopt, text);
}

std::string ReturnDocument(std::string_view date) {
    return Join({"=r/&", date});
}
std::string VoidDocument(std::string_view date) {
    return Join({"=k/&", date});
}
std::string Void() {
    return "=k";
}
// Closure "12" and number "34" give "/[12/]34".
std::string DocumentNumbers(std::string_view closure, std::string_view number) {
    return Join({"/[", closure, "/]", number});
}
std::string ReferenceKind(char kind) {
    return std::string("/!") + kind;
}
std::string ReferenceDevice(std::string_view device) {
    return TextModifier(device);
}

std::string TextLine(std::string_view text) {
    return Join({"=\"/(", text, ")"});
}
// A single space inside the text field, unlike EmptyTextLine below, whose field is empty.
std::string BlankLine() {
    return "=\"/( )";
}
std::string CustomerTaxCode(std::string_view code) {
    return Join({"=\"/?C/(", code, ")"});
}
std::string LotteryCode(std::string_view code) {
    return Join({"=\"/?L/$1/(", code, ")"});
}
std::string Barcode(std::string_view type, std::string_view data) {
    return Join({"=\"/$", type, "/(", data, ")"});
}
std::string HeaderLineMarker() {
    return "/&1";
}
std::string DoubleHeightModifier() {
    return "/*2";
}
std::string Display(const Opt& line, std::string_view text) {
    return "=D" + line.value_or("") + TextModifier(text);
}

std::string Operator(std::string_view code) {
    return Join({"=O", code});
}
std::string Cashier(std::string_view code) {
    return Join({"=#", code});
}
std::string OpenNonFiscal() {
    return "=o";
}
std::string CloseNonFiscal() {
    return "=c";
}

// The length is checked on the whole framed command, not on the data alone. A ')' would close the
// text field early and a control character below 0x20 cannot be carried, so either one makes the
// answer false.
bool FitsBarcodeCommand(std::string_view type, std::string_view data) {
    if (Barcode(type, data).size() > kMaxCommandLength) return false;
    for (char c : data) {
        if (c == ')' || static_cast<unsigned char>(c) < 0x20) return false;
    }
    return true;
}

std::string EmptyTextLine() {
    return "=\"/()";
}
std::string KeyOrFunction6() {
    return "=C6";
}
std::string Function120() {
    return "=C120";
}
// Identical to Function: DataFunction("5") gives "=C5".
std::string DataFunction(std::string_view number) {
    return Function(number);
}
std::string ServiceSubtotal() {
    return "=S926";
}
std::string DumpModeSetting(bool on) {
    return on ? "=R1" : "=R0";
}
// Searches the whole command for kDailyClosure, so a match anywhere counts, not only at the start.
bool CarriesDailyClosure(std::string_view command) {
    return command.find(kDailyClosure) != std::string_view::npos;
}
std::string PrintModeOneTestReceipt() {
    // Differs from PrintModeOne only by the trailing "/".
    return ">U/$1/";
}
std::string StatusQuery() {
    return kStatusQuery;
}
std::string SequenceQuery() {
    return kSequenceQuery;
}
std::string ModelQuery() {
    return kModelQuery;
}
std::string FirmwareQuery() {
    return kFirmwareQuery;
}
std::string InformationQuery() {
    return kInformationQuery;
}
std::string DateTimeQuery() {
    return kDateTimeQuery;
}
std::string GrandTotalQuery() {
    return kGrandTotalQuery;
}
std::string VoidedReceiptsQuery() {
    return kVoidedReceiptsQuery;
}
std::string DailyTotalQuery() {
    return kDailyTotalQuery;
}
std::string ClosureNumberQuery() {
    return kClosureNumberQuery;
}
std::string ReturnsTotalQuery() {
    return kReturnsTotalQuery;
}
std::string CreditTotalQuery() {
    return kCreditTotalQuery;
}

std::string InvoiceHeaderLine(int line, std::string_view text) {
    return "=A/$" + std::to_string(line) + TextModifier(text);
}
std::string InvoiceStart() {
    return "=F/*4";
}
std::string InvoiceStartWithTotal(std::string_view amount) {
    return Join({"=F/*5/$", amount, "/&0/]1"});
}

}  // namespace kalmar1::protocol::ecr
