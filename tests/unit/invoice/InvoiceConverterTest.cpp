/*
 * Tests the conversion of a host's invoice lines into register command lines. The tests check a
 * golden file line by line, a table of edge cases, failing and overflowing input, the customer
 * header, the print options, and the services wrapper that routes skipped-step reports. The
 * helpers build expected print lines from the 32-character layout rather than from the module.
 * Convert runs ConvertFatturaSuScontrino with a recording reporter and returns the output, the
 * state and every reported failure. Edge cases are checked as ordered runs of lines found anywhere
 * in the output, plus lines that must not appear.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "invoice/InvoiceConverter.h"
#include "invoice/InvoiceServices.h"

namespace kalmar1::invoice {
namespace {

// Expected lines, written out here from the layout rules rather than taken from the module:
// a 30-character body with the amount on the right, for the 32-character line.
std::string Blank() {
    // A blank print line is 32 spaces between the PRNT prefix and the semicolon.
    return "PRNT,:" + std::string(32, ' ') + ";";
}
std::string Body(const std::string& label, const std::string& amount) {
    // Pads between label and amount to make 30 characters, so the label and amount together must
    // not exceed 30. For example, "CONTANTI" and "12,20" give 8 letters, 17 spaces and 5
    // characters.
    return label + std::string(30 - label.size() - amount.size(), ' ') + amount;
}
std::string Amount(const std::string& label, const std::string& amount,
                   const std::string& mark = "") {
    // After the body come a blank and a mark letter, so a line fills 32 characters with a mark and
    // 31 without one.
    return "PRNT,:" + Body(label, amount) + " " + mark + ";";
}
std::string Total(const std::string& amount) {
    // The total line puts ",H1" after the body in place of the blank and mark.
    return "PRNT,:" + Body("TOT. FATTURA EURO", amount) + ",H1;";
}
// 28 blanks plus EURO make the 32-character column header.
const std::string kColumnHeader = "PRNT,:" + std::string(28, ' ') + "EURO;";

class RecordingReporter : public InvoiceFailureReporter {
public:
    // Records every failure instead of showing it, so tests can check their count and text.
    void reportFailure(const InvoiceFailure& failure) override { failures.push_back(failure); }
    std::vector<InvoiceFailure> failures;
};

struct Result {
    bool ok = false;
    std::vector<std::string> out;
    InvoiceState state;
    std::vector<InvoiceFailure> failures;
};

Result Convert(const std::vector<std::string>& lines, const VatTable& table = kDefaultVatTable,
               const InvoiceOptions& options = {}) {
    Result r;
    RecordingReporter reporter;
    // Each call starts with an empty output and a fresh state and reporter, so cases cannot affect
    // one another.
    r.ok = ConvertFatturaSuScontrino(lines, r.out, kInvoiceLineWidth, options, table, r.state,
                                     reporter);
    r.failures = reporter.failures;
    return r;
}

// True when `wanted` appear in `lines` in this order, one after the other.
bool HasRun(const std::vector<std::string>& lines, const std::vector<std::string>& wanted) {
    // std::search finds the wanted lines only as one contiguous block.
    return std::search(lines.begin(), lines.end(), wanted.begin(), wanted.end()) != lines.end();
}

std::string Dump(const std::vector<std::string>& lines) {
    std::string text;
    // Brackets show trailing blanks in a failure message.
    for (const auto& l : lines) text += "[" + l + "]\n";
    return text;
}

// Lines of a golden file: CR LF, LF or CR ends; "#" lines at the top are its header.
std::vector<std::string> ReadGolden(const std::string& name) {
    // Files are found under KALMAR1_SOURCE_DIR rather than the working folder.
    const std::string path = std::string(KALMAR1_SOURCE_DIR) + "/tests/data/invoice/" + name;
    std::ifstream file(path, std::ios::binary);
    EXPECT_TRUE(file) << path;
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    std::vector<std::string> lines;
    std::string line;
    bool header = true;
    // The loop runs one step past the end so the last line is kept even without a final line end.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        const bool end = i == text.size();
        if (end || text[i] == '\r' || text[i] == '\n') {
            // Empty lines are dropped everywhere. "#" lines are dropped only until the first kept
            // line; after that they are data.
            if (!line.empty() && !(header && line.front() == '#')) {
                header = false;
                lines.push_back(line);
            }
            line.clear();
            // CR followed by LF counts as one line end.
            if (!end && text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            line += text[i];
        }
    }
    return lines;
}

// The coffee sale must give 12,20 and report nothing.
TEST(InvoiceGolden, CoffeeSaleLineByLine) {
    const Result r = Convert(ReadGolden("caffe.input.txt"));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.out, ReadGolden("caffe.expected.txt")) << Dump(r.out);
    EXPECT_EQ(r.state.InvoiceTotal, 1220);
    EXPECT_TRUE(r.failures.empty());
}

struct EdgeCase {
    const char* name;
    std::vector<std::string> input;
    std::int32_t invoiceTotal;
    // Runs are searched separately, so their order relative to one another is not checked.
    std::vector<std::vector<std::string>> runs;  // each found in the output, in its order
    std::vector<std::string> absent;             // lines that must not be printed
};

const std::string kOpen = "OPFS,:CLIENTE;";
// Two coffees at 6,10 with 22 % VAT come to 2 × 610 = 1220 cents.
const std::string kCoffee = "PLUD,N1,P610,Q2,I22,:CAFFE;";

TEST(InvoiceEdges, Table) {
    // For example, 1,5 × 3,33 is 333 × 1500 / 1000 = 499,5 cents, which rounds half to even to
    // 500. A surcharge of 1,22 on 12,20 gives 1342, split into taxable 1100 and VAT 242. With a
    // 2,20 discount and a 1,22 surcharge on the last sale, 1122 splits into 920 and 202. In the
    // negative-total row the taxable line must not be printed.
    const EdgeCase cases[] = {
        {"opening without V gets V0 and the computed total",
         {kOpen, kCoffee, "CASH;"},
         1220,
         {{"OPFS,:CLIENTE,V0;"}, {Blank(), Total("12,20")}},
         {}},
        {"opening with V is kept and its V is the invoice total",
         {"OPFS,V1500,:CLIENTE;", kCoffee, "CASH;"},
         1500,
         {{"OPFS,V1500,:CLIENTE;"}, {Total("15,00"), Amount("CONTANTI", "12,20")}},
         {}},
        {"a quantity with decimals rounds the amount half to even",
         {kOpen, "PLUD,N1,P333,Q1.5,I22,:TE;"},
         500,
         {{"PRNT,:1,500    X    3,33", Amount("TE", "5,00", "C")}},
         {}},
        {"a sale without quantity or price",
         {kOpen, "SALE,N1,I22;"},
         0,
         {{"PRNT,:1    X    0,00", Amount("", "0,00", "C")}},
         {}},
        {"an item discount before any rated sale is dropped",
         {kOpen, "COUP,V100,:BUONO;", kCoffee, "CASH;"},
         1220,
         {{Total("12,20")}},
         {Amount("BUONO", "1,00")}},
        {"payments without V settle what is open, then nothing",
         {kOpen, kCoffee, "CASH;", "CARD;"},
         1220,
         {{Amount("CONTANTI", "12,20"), Amount("CARTA CRED.", "0,00")},
          {Amount("CORRISP. PAGATO", "12,20"), Amount("CORRISP. NON PAGATO", "0,00")}},
         {}},
        {"payments with V, credit takes the rest",
         {kOpen, kCoffee, "TEND,N1,V500,:ACCONTO;", "CRED;"},
         1220,
         {{Blank(), Total("12,20"), Amount("ACCONTO", "5,00"), Amount("CREDITO", "7,20")},
          {Amount("CORRISP. PAGATO", "5,00"), Amount("CORRISP. NON PAGATO", "7,20")}},
         {}},
        {"tender 4 is the debit card, ticket is not paid",
         {kOpen, kCoffee, "TEND,N4,V200;", "TICK,V300;", "CHEQ;"},
         1220,
         {{Amount("BANCOMAT", "2,00"), Amount("TICKET", "3,00"), Amount("ASSEGNI", "10,20")},
          {Amount("CORRISP. PAGATO", "12,20"), Amount("CORRISP. NON PAGATO", "3,00")}},
         {}},
        {"an exempt sale prints no VAT and no taxable total",
         {kOpen, "PLUD,N1,P500,I0,:LIBRO;", kCoffee},
         1720,
         {{Amount("LIBRO", "5,00", "E")},
          {Amount("IMPONIBILE C=22,00%", "10,00"), Amount("IVA C=22,00%", "2,20"),
           Amount("ESENTE E=0,00%", "5,00"), Blank(), Amount("TOT. IMPONIBILE ", "10,00"),
           Amount("TOT. IVA ", "2,20")}},
         {Amount("IVA E=0,00%", "0,00")}},
        {"a subtotal discount is spread over the rates",
         // 1,00 over 12,20 at 22 % and 10,00 at 10 %: -0,55 and -0,45. C: 11,65 = 9,549 +
         // 2,100; B: 9,55 = 8,682 + 0,868.
         {kOpen, "PLUD,N1,P1220,I22,:A;", "PLUD,N1,P1000,I10,:B;", "COST,V100;", "CASH;"},
         2120,
         {{Amount("SCONTO SU SUBT.", "1,00"), Blank(), Total("21,20")},
          {Amount("IMPONIBILE B=10,00%", "8,68"), Amount("IVA B=10,00%", "0,87"),
           Amount("IMPONIBILE C=22,00%", "9,55"), Amount("IVA C=22,00%", "2,10"), Blank(),
           Amount("TOT. IMPONIBILE ", "18,23"), Amount("TOT. IVA ", "2,97")}},
         {}},
        {"a subtotal surcharge is spread too",
         {kOpen, kCoffee, "ADDS,V122,:TRASPORTO;"},
         1342,
         {{Amount("TRASPORTO", "1,22")},
          {Amount("IMPONIBILE C=22,00%", "11,00"), Amount("IVA C=22,00%", "2,42")}},
         {}},
        {"item discount and surcharge go to the last sale's rate",
         {kOpen, kCoffee, "COUP,V220;", "ADDI,V122,:IMBALLO;"},
         1122,
         {{Amount("SCONTO SU ITEM", "2,20"), Amount("IMBALLO", "1,22")},
          {Amount("IMPONIBILE C=22,00%", "9,20"), Amount("IVA C=22,00%", "2,02")}},
         {}},
        {"a discount without V prints nothing",
         {kOpen, kCoffee, "COUP,:NIENTE;"},
         1220,
         {},
         {Amount("NIENTE", "0,00")}},
        {"a rate missing from the table after a found one books to that one, without letter",
         {kOpen, kCoffee, "PLUD,N1,P100,I5,:ALTRO;"},
         1320,
         {{Amount("ALTRO", "1,00")}, {Amount("IMPONIBILE C=22,00%", "10,82")}},
         {}},
        {"at an exact half cent taxable amount and VAT still add up to the rate total",
         // 0,13 at 4 %: taxable 0,125 and VAT 0,005.
         {kOpen, "PLUD,N1,P13,I4,:A;"},
         13,
         {{Amount("IMPONIBILE A=4,00%", "0,12"), Amount("IVA A=4,00%", "0,01"), Blank(),
           Amount("TOT. IMPONIBILE ", "0,12"), Amount("TOT. IVA ", "0,01")}},
         {}},
        {"more than one sale on one rate adds up",
         {kOpen, kCoffee, kCoffee},
         2440,
         {{Amount("IMPONIBILE C=22,00%", "20,00"), Amount("IVA C=22,00%", "4,40")}},
         {}},
        {"text before the first payment is kept, after it dropped",
         {kOpen, "PRNT,:Prima;", kCoffee, "CASH;", "PRNT,:Dopo;"},
         1220,
         {{"PRNT,:PRIMA;"}},
         {"PRNT,:DOPO;"}},
        {"keywords inside a text are text",
         {kOpen, "PRNT,:Pagato con carta;", "PLUD,N1,P500,I22,:Date secche;",
          "PLUD,N1,P100,I22,:Sticker;", "CASH;"},
         600,
         {{"PRNT,:PAGATO CON CARTA;"},
          {Amount("DATE SECCHE", "5,00", "C"), "PRNT,:1    X    1,00",
           Amount("STICKER", "1,00", "C"), Blank(), Total("6,00"), Amount("CONTANTI", "6,00")}},
         {}},
        {"operator line after the column header",
         {kOpen, "OPER,C5;", kCoffee},
         1220,
         {{kColumnHeader, Blank(), "PRNT,:OPERATORE N. 05", "PRNT,:2    X    6,10"}},
         {}},
        {"a long operator number keeps two digits",
         {kOpen, "OPER,C123;"},
         0,
         {{"PRNT,:OPERATORE N. 12"}},
         {}},
        {"a DATE line with text writes the column header",
         {kOpen, "DATE,:OGGI;", kCoffee},
         1220,
         {{"OPFS,:CLIENTE,V0;", kColumnHeader, Blank(), "PRNT,:2    X    6,10"}},
         {"PRNT,:OGGI"}},
        {"CLFS is written once, at the end",
         {kOpen, kCoffee, "CLFS;", "CASH;"},
         1220,
         {{"PRNT,: --- Intestazione Cliente ---;"}},
         {}},
        {"a long description is cut to leave room for the amount",
         {kOpen, "PLUD,N1,P123456,I22,:" + std::string(30, 'X') + ";"},
         123456,
         {{"PRNT,:" + std::string(23, 'X') + "1234,56 C;"}},
         {}},
        {"an item discount above the sale makes the total negative",
         {kOpen, "PLUD,N1,P100,I22,:A;", "COUP,V300;", "CASH;"},
         -200,
         {{Total("-2,00"), Amount("CONTANTI", "-2,00")}},
         {Amount("IMPONIBILE C=22,00%", "-1,64")}},
    };
    // Whatever the input, every case must succeed, report nothing, and end with exactly one CLFS
    // line.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = Convert(c.input);
        EXPECT_TRUE(r.ok);
        EXPECT_TRUE(r.failures.empty());
        EXPECT_EQ(r.state.InvoiceTotal, c.invoiceTotal);
        ASSERT_FALSE(r.out.empty());
        EXPECT_EQ(r.out.back(), "CLFS;");
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), "CLFS;"), 1);
        for (const auto& run : c.runs) EXPECT_TRUE(HasRun(r.out, run)) << Dump(r.out);
        for (const auto& line : c.absent) {
            EXPECT_EQ(std::count(r.out.begin(), r.out.end(), line), 0) << line;
        }
    }
}

// A sale whose rate is not in the table, with no earlier sale that found a rate, fails the whole
// invoice. The total stays 0 and nothing is reported.
TEST(InvoiceEdges, NoRateFoundFailsTheInvoice) {
    for (const auto& input : {
             std::vector<std::string>{kOpen, "PLUD,N1,P100,I5,:A;", kCoffee},
             std::vector<std::string>{"OPFS,V900;", "SALE,N1,P100,I7;"},
         }) {
        const Result r = Convert(input);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.state.InvoiceTotal, 0);
        EXPECT_TRUE(r.failures.empty());
    }
}

TEST(InvoiceEdges, TwoEntriesWithOneRatePrintItOnce) {
    // Positions 1 and 2 both hold 10 %. The sale takes B, the earlier one, and the summary prints
    // that rate only once.
    const VatTable table{400, 1000, 1000, 3600, 0};
    const Result r = Convert({kOpen, "PLUD,N1,P1100,I10,:A;", "CASH;"}, table);
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(HasRun(r.out, {Amount("A", "11,00", "B")}));
    EXPECT_TRUE(
        HasRun(r.out, {Amount("IMPONIBILE B=10,00%", "10,00"), Amount("IVA B=10,00%", "1,00"),
                       Blank(), Amount("TOT. IMPONIBILE ", "10,00"), Amount("TOT. IVA ", "1,00")}))
        << Dump(r.out);
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), Amount("IVA B=10,00%", "1,00")), 1);
}

TEST(InvoiceEdges, SubtotalAdjustmentWithoutSalesIsReportedAndSkipped) {
    // The sale of 0,00 finds the rate, so the surcharge is booked, but there is nothing to
    // spread it over.
    const Result r = Convert({kOpen, "PLUD,N1,P0,I22,:OMAGGIO;", "ADDS,V100;", "CASH;"});
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.failures.size(), 1u);
    // The trace text names the function, while the user message adds "Riga 0".
    EXPECT_EQ(InvoiceFailureTraceText(r.failures[0]),
              " --> ConvertFatturaSuScontrino: 11 - Division by zero");
    EXPECT_EQ(InvoiceFailureMessageText(r.failures[0]), "11 - Division by zero Riga 0");
    // The total still counts the surcharge: 0 + 100.
    EXPECT_EQ(r.state.InvoiceTotal, 100);
    EXPECT_TRUE(HasRun(r.out, {Amount("MAGG. SU SUBT.", "1,00"), Blank(), Total("1,00"),
                               Amount("CONTANTI", "1,00")}));
    EXPECT_TRUE(HasRun(r.out, {Blank(), Amount("TOT. IMPONIBILE ", "0,00"),
                               Amount("TOT. IVA ", "0,00"), Blank()}));
    EXPECT_EQ(r.out.back(), "CLFS;");
}

TEST(InvoiceEdges, AmountsBeyond32BitsAreReportedAndSkipped) {
    const Result r =
        Convert({kOpen, "PLUD,N1,P99999999999,I22,:TROPPO;", "PLUD,N1,P2000000000,Q2,I22,:DOPPIO;",
                 kCoffee, "CASH,V99999999999;", "CASH;"});
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.failures.size(), 3u);
    // Each of the three overflows is reported and its line left out. The final CASH without V then
    // pays the 12,20 that is open.
    for (const auto& f : r.failures) EXPECT_EQ(InvoiceFailureMessageText(f), "6 - Overflow Riga 0");
    EXPECT_EQ(r.state.InvoiceTotal, 1220);
    for (const auto& line : r.out) {
        EXPECT_EQ(line.find("TROPPO"), std::string::npos);
        EXPECT_EQ(line.find("DOPPIO"), std::string::npos);
    }
    EXPECT_TRUE(HasRun(r.out, {Blank(), Total("12,20"), Amount("CONTANTI", "12,20"), Blank(),
                               Amount("CORRISP. PAGATO", "12,20")}))
        << Dump(r.out);
}

TEST(InvoiceEdges, OpeningLineReadings) {
    // No final ";": V0 is added all the same, so that the register opens the invoice.
    EXPECT_EQ(Convert({"OPFS,:CLIENTE", kCoffee}).out.front(), "OPFS,:CLIENTE,V0");
    // A V that is no number declares no total: the computed one stands.
    const Result r = Convert({"OPFS,VXYZ,:CLIENTE;", kCoffee, "CASH;"});
    // The line is kept exactly as written.
    EXPECT_EQ(r.out.front(), "OPFS,VXYZ,:CLIENTE;");
    EXPECT_EQ(r.state.InvoiceTotal, 1220);
    EXPECT_TRUE(HasRun(r.out, {Total("12,20")}));
}

TEST(InvoiceEdges, CustomerHeader) {
    InvoiceState state;
    RecordingReporter reporter;
    std::vector<std::string> out;
    const std::string longName(40, 'N');
    // The opening text fills the first four header lines: the name cut to 30 characters, the "<"
    // part in the second, the third empty, and the ">" part in the fourth. Each numbered EXTL adds
    // a line padded to 30, and the EXTL without N adds nothing.
    ASSERT_TRUE(
        ConvertFatturaSuScontrino({"OPFS,:" + longName + ",<VIA ROMA 1,>P.IVA 1;", kCoffee,
                                   "EXTL,N1,:Sede legale;", "EXTL,:senza numero;", "EXTL,N2,:;"},
                                  out, kInvoiceLineWidth, {}, kDefaultVatTable, state, reporter));
    const std::vector<std::string> expected = {
        std::string(30, 'N'), "VIA ROMA 1", "", "P.IVA 1", "SEDE LEGALE" + std::string(19, ' '),
        std::string(30, ' ')};
    EXPECT_EQ(state.CustomerHeaderLines, expected);
    EXPECT_TRUE(
        HasRun(out, {"PRNT,: --- Intestazione Cliente ---;", "PRNT,:" + std::string(30, 'N') + " ;",
                     "PRNT,:VIA ROMA 1 ;", "PRNT,: ;", "PRNT,:P.IVA 1 ;",
                     "PRNT,:SEDE LEGALE" + std::string(19, ' ') + " ;",
                     "PRNT,:" + std::string(31, ' ') + ";", "CLFS;"}))
        << Dump(out);

    // Every call starts the header afresh.
    ASSERT_TRUE(ConvertFatturaSuScontrino({"OPFS;", kCoffee}, out, kInvoiceLineWidth, {},
                                          kDefaultVatTable, state, reporter));
    // An opening with no text leaves four empty header lines, none kept from the previous call.
    EXPECT_EQ(state.CustomerHeaderLines, std::vector<std::string>(4));
}

TEST(InvoiceEdges, TitleAndDateTimeOptions) {
    InvoiceOptions options;
    options.printTitle = true;
    options.printDateTime = true;
    options.printPaymentLines = false;
    // The fields are day, month, year, hour and minute, as the printed "05-12-2026   09:07" shows.
    options.now = InvoiceDateTime{5, 12, 2026, 9, 7};
    const Result r = Convert({"OPFS,N0042,:CLIENTE;", kCoffee, "CASH;"}, kDefaultVatTable, options);
    ASSERT_TRUE(r.ok);
    // "N0042" prints as number 42, and with payment lines off the total is followed directly by
    // the blank and the summary.
    EXPECT_TRUE(HasRun(r.out, {"OPFS,N0042,:CLIENTE,V0;", "PRNT,:FATTURA Num. 42,H1;",
                               "PRNT,:05-12-2026   09:07;", kColumnHeader, Blank()}))
        << Dump(r.out);
    EXPECT_TRUE(HasRun(r.out, {Total("12,20"), Blank(), Amount("CORRISP. PAGATO", "12,20")}));
    // A number that is not numeric prints as 1; the title is the second line, right after the
    // opening.
    EXPECT_EQ(Convert({"OPFS,NABC;"}, kDefaultVatTable, options).out.at(1),
              "PRNT,:FATTURA Num. 1,H1;");
}

// The program's services: a derived class adds the trace and the messages.
class RecordingServices : public InvoiceConversionServices {
public:
    using InvoiceConversionServices::InvoiceConversionServices;
    // Lines are recorded here instead of being written.
    void trace(const std::string& line) override { traces.push_back(line); }
    void message(const std::string& text) override { messages.push_back(text); }
    // This flag decides whether skipped-step reports go to the trace or to a message.
    bool traceOpen() const override { return traceIsOpen; }
    bool traceIsOpen = false;
    std::vector<std::string> traces, messages;
};

TEST(InvoiceServices, ConvertsWithTheConversionsValuesAndKeepsTheTotal) {
    InvoiceState state;
    VatTable table = kDefaultVatTable;
    RecordingServices services(table, state);
    // Calling through the base class exercises the conversion interface that the rest of the
    // program uses.
    conversion::ConversionServices& asConversion = services;
    std::vector<std::string> out;
    ASSERT_TRUE(asConversion.convertInvoice(ReadGolden("caffe.input.txt"), out));
    EXPECT_EQ(out, ReadGolden("caffe.expected.txt"));
    EXPECT_EQ(asConversion.invoiceTotal(), 1220);

    // The table is read at every call: a changed rate is used at once.
    table[2] = 1000;
    // With position 2 set to 10 %, the coffee's 22 % finds no rate, so conversion fails and the
    // total drops to 0.
    EXPECT_FALSE(asConversion.convertInvoice(ReadGolden("caffe.input.txt"), out));
    EXPECT_EQ(asConversion.invoiceTotal(), 0);
}

// Each report goes to exactly one place: the user message while the trace is closed, the trace
// once it is open.
TEST(InvoiceServices, SkippedStepsGoToTheTraceWhenOpenElseToTheUser) {
    InvoiceState state;
    RecordingServices services(kDefaultVatTable, state);
    const std::vector<std::string> input = {kOpen, "PLUD,N1,P0,I22;", "COST,V100;"};
    std::vector<std::string> out;
    ASSERT_TRUE(services.convertInvoice(input, out));
    EXPECT_EQ(services.messages, std::vector<std::string>{"11 - Division by zero Riga 0"});
    EXPECT_TRUE(services.traces.empty());

    services.messages.clear();
    services.traceIsOpen = true;
    ASSERT_TRUE(services.convertInvoice(input, out));
    EXPECT_EQ(services.traces,
              std::vector<std::string>{" --> ConvertFatturaSuScontrino: 11 - Division by zero"});
    EXPECT_TRUE(services.messages.empty());
}

}  // namespace
}  // namespace kalmar1::invoice
