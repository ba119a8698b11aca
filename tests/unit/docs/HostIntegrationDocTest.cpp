// docs/host-integration.md against the program: every SR_ERR message the driver can write has
// its row, and every row is one the driver writes; kalmar1-submit --json reads the codes and
// words the advice as the rows do; the time bound's figures are the code's; the amount examples
// print what the page shows on the virtual register.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QTemporaryDir>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "app/RequestBound.h"
#include "app/ResultTexts.h"
#include "app/RunResult.h"
#include "app/Settings.h"
#include "conversion/CommandConverter.h"
#include "protocol/Frames.h"
#include "tests/unit/docs/MarkdownTables.h"
#include "tools/sim/RegisterCore.h"
#include "tools/submit/HostResult.h"

namespace kalmar1::submit {
// gtest uses this overload to print a CodeMeaning in failed comparisons. The printed flag shows as
// "yes", "no" or "maybe" for true, false and unset, the same words as the page's table, followed
// by a slash and the action.
void PrintTo(const CodeMeaning& m, std::ostream* os) {
    *os << (m.printed ? (*m.printed ? "yes" : "no") : "maybe") << "/" << m.action;
}
}  // namespace kalmar1::submit

namespace kalmar1::docs {
namespace {

const std::string kPage = std::string(KALMAR1_SOURCE_DIR) + "/docs/host-integration.md";

// The text before the first colon, or the whole message when it has none: "E12: x" gives "E12".
std::string Code(const std::string& message) {
    return message.substr(0, message.find(':'));
}

// The rows of the SR_ERR table: code -> row.
std::map<std::string, TableRow> ErrRows() {
    // The first cell of each row is the key; when a code is repeated, the last row wins.
    std::map<std::string, TableRow> rows;
    for (const TableRow& r : TableRows(kPage, "Code")) rows[r.cells[0]] = r;
    return rows;
}

// Only the first code span of the second cell counts. A cell with none gives an empty message,
// which then fails the comparisons. cells.at throws if the row has fewer than two cells.
std::string RowMessage(const TableRow& r) {
    const auto spans = CodeSpans(r.cells.at(1));
    return spans.empty() ? std::string() : spans[0];
}

// Every SR_ERR message the result table and the register's error numbers give, by code; of the
// register's numbers, only those with a message of their own.
std::map<std::string, std::string> MessagesOfTheResultTable() {
    std::map<std::string, std::string> found;
    for (const app::RunResult result : app::kAllRunResults) {
        const app::RunResultTexts t = app::ResultTextsFor(result);
        if (!t.errMessage.empty()) found[Code(t.errMessage)] = t.errMessage;
    }
    // Every 16-bit value is tried. A number is kept only when it is not ignored and its message
    // differs from the generic one, so the generic messages are covered only by the single "Ennn"
    // row.
    for (int n = -32768; n <= 32767; ++n) {
        const app::EcrErrorAction a = app::EcrErrorActionFor(n);
        if (!a.ignored && a.errMessage != app::GenericErrorMessage(n)) {
            found[Code(a.errMessage)] = a.errMessage;
        }
    }
    return found;
}

// Messages written outside the result table: string literals of the driver's sources that start
// with a code and ": " (a literal may be the first part of a longer message).
std::map<std::string, std::string> LiteralMessagesOfTheSources() {
    std::map<std::string, std::string> found;
    // Captures a quoted literal made of E, an optional minus, two or three digits, ": " and
    // everything up to the next double quote. For example, "E-12: cannot open" gives the code
    // "E-12".
    const std::regex literal(R"re("(E-?\d{2,3}: [^"]*)")re");
    // Only .cpp and .h files below the app folder are scanned.
    for (const auto& e :
         std::filesystem::recursive_directory_iterator(std::string(KALMAR1_SOURCE_DIR) + "/app")) {
        const std::string ext = e.path().extension().string();
        if (ext != ".cpp" && ext != ".h") continue;
        std::ifstream in(e.path());
        std::stringstream text;
        text << in.rdbuf();
        const std::string s = text.str();
        for (std::sregex_iterator m(s.begin(), s.end(), literal), end; m != end; ++m) {
            // A code found in several literals keeps the last one read.
            found[Code((*m)[1])] = (*m)[1];
        }
    }
    return found;
}

TEST(HostIntegrationPage, EveryCodeTheDriverWritesHasItsRow) {
    const auto rows = ErrRows();
    // An empty map would let both loops below pass with nothing checked.
    ASSERT_FALSE(rows.empty()) << kPage << " has no table of codes";
    for (const auto& [code, message] : MessagesOfTheResultTable()) {
        SCOPED_TRACE(code);
        ASSERT_TRUE(rows.count(code)) << "no row for " << message;
        EXPECT_EQ(RowMessage(rows.at(code)), message);
    }
    for (const auto& [code, start] : LiteralMessagesOfTheSources()) {
        SCOPED_TRACE(code);
        ASSERT_TRUE(rows.count(code)) << "no row for " << start;
        // The literal may be only the start of the message, so the row must begin with it rather
        // than equal it.
        EXPECT_EQ(RowMessage(rows.at(code)).rfind(start, 0), 0u)
            << "the row does not give " << start;
    }
    ASSERT_TRUE(rows.count("Ennn")) << "no row for the register's own numbers";
    // The row must read as the generic message for 0 with its first six characters replaced by
    // "Ennn: ".
    EXPECT_EQ(RowMessage(rows.at("Ennn")), "Ennn: " + app::GenericErrorMessage(0).substr(6));
}

TEST(HostIntegrationPage, EveryRowIsAMessageTheDriverWrites) {
    auto known = MessagesOfTheResultTable();
    // emplace leaves a result-table message in place when a literal has the same code.
    for (const auto& [code, start] : LiteralMessagesOfTheSources()) known.emplace(code, start);
    for (const auto& [code, row] : ErrRows()) {
        SCOPED_TRACE("docs/host-integration.md:" + std::to_string(row.lineNumber));
        if (code == "Ennn") continue;
        const std::string message = RowMessage(row);
        EXPECT_EQ(Code(message), code);
        // The number is read from after the leading E, minus sign included. A row passes when it
        // is that number's generic message or starts with a message the driver is known to write.
        const bool generic = message == app::GenericErrorMessage(std::atoi(code.c_str() + 1));
        const bool written = known.count(code) && message.rfind(known.at(code), 0) == 0;
        EXPECT_TRUE(generic || written) << message;
    }
}

TEST(HostIntegrationPage, SubmitReadsTheCodesAsTheRowsDo) {
    // The words of the page's third column, mapped to CodeMeaning's optional printed flag.
    const std::map<std::string, std::optional<bool>> printed = {
        {"yes", true}, {"no", false}, {"maybe", std::nullopt}};
    std::map<std::string, submit::CodeMeaning> table;
    for (const auto& [code, row] : ErrRows()) {
        ASSERT_TRUE(printed.count(row.cells.at(2))) << row.cells[2];
        table[code] = {printed.at(row.cells.at(2)), row.cells.at(3)};
    }
    ASSERT_TRUE(table.count("Ennn"));
    EXPECT_EQ(table.at("Ennn"), submit::OtherCodeMeaning());
    // After the register's own numbers are checked and removed, map equality requires the page and
    // CodeMeanings to list exactly the same codes with the same meanings.
    table.erase("Ennn");
    EXPECT_EQ(table, submit::CodeMeanings());

    const auto actions = TableRows(kPage, "Action");
    ASSERT_FALSE(actions.empty());
    for (const TableRow& r : actions) {
        // The action is the first code span of the first cell, and the advice must equal the
        // second cell word for word.
        const std::string action = CodeSpans(r.cells.at(0)).at(0);
        EXPECT_EQ(submit::AdviceFor(action), r.cells.at(1)) << action;
    }
}

TEST(HostIntegrationPage, TimeBoundFiguresAreTheCodes) {
    std::ifstream in(kPage);
    std::stringstream text;
    text << in.rdbuf();
    const std::string page = text.str();
    std::smatch m;
    // The first capture is the fixed part in seconds, the second the part per command.
    ASSERT_TRUE(std::regex_search(page, m,
                                  std::regex(R"(\*\*([\d.]+) s plus ([\d.]+) s per command\*\*)")));
    const app::Settings defaults;
    const std::int64_t base = app::RequestBoundMs(defaults, 0);
    EXPECT_DOUBLE_EQ(std::stod(m[1]), static_cast<double>(base) / 1000);
    // The per-command figure is the bound for one command less the bound for none. A bound of 5000
    // ms for none and 5500 ms for one must read "5 s plus 0.5 s per command". Only this first step
    // is checked.
    EXPECT_DOUBLE_EQ(std::stod(m[2]),
                     static_cast<double>(app::RequestBoundMs(defaults, 1) - base) / 1000);
}

// A paper line with its runs of blanks made one, as the page writes them.
std::string Squeezed(const std::string& line) {
    std::string out;
    for (char c : line) {
        // A blank is skipped when it would start the line or follow another blank, so "  TOTALE
        // 12,50" becomes "TOTALE 12,50". Trim then handles a single trailing blank that may
        // remain.
        if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
        out += c;
    }
    return Trim(out);
}

// What the virtual register makes of a command file: the commands it refused, the paper, and
// whether the receipt was closed.
struct Printout {
    // The commands whose response data began with "E".
    std::vector<std::string> refused;
    std::vector<std::string> paper;
    bool closed = false;
};

Printout PrintOnTheRegister(const std::vector<std::string>& lines) {
    Printout p;
    QTemporaryDir dir;
    EXPECT_TRUE(dir.isValid());
    conversion::ConversionSetup setup;
    // Every example is converted with firmware versions, returns and the onda option switched on.
    setup.ecr.firmwareVersioned = setup.ecr.returnsEnabled = true;
    setup.options.onda = true;
    setup.dataFolder = setup.programFolder = dir.path().toStdString();
    std::string input = setup.dataFolder + "/SR_DATI.001";
    {
        std::ofstream out(input, std::ios::binary);
        // The pages are UTF-8; a host writes Windows-1252, Latin-1 for accented letters.
        for (const std::string& line : lines) {
            out << QString::fromUtf8(line).toLatin1().toStdString() << "\r\n";
        }
    }
    conversion::ConversionServices services;
    conversion::ConversionState state;
    std::vector<std::string> commands;
    EXPECT_EQ(conversion::ConvertCommandFile(input, commands, setup, state, services),
              conversion::ConversionResult::Done);
    sim::RegisterCore reg(sim::SimOptions{});
    // A fixed clock keeps the date and time printed on the paper the same on every run, so the
    // paper can be compared with the page.
    reg.setClock([] { return QDateTime(QDate(2026, 12, 13), QTime(11, 49)); });
    char letter = 'A';
    for (const std::string& c : commands) {
        // The letter is advanced before each command, so the first command carries
        // NextSequenceLetter('A'), not 'A' itself.
        letter = protocol::NextSequenceLetter(letter);
        // Any response whose data begins with "E" counts as a refusal, and the run carries on with
        // the next command.
        if (reg.execute(c, letter).data.rfind("E", 0) == 0) p.refused.push_back(c);
    }
    p.paper = reg.paper().lines();
    // receiptState 0 is taken to mean no receipt is open, that is, the receipt was closed.
    p.closed = reg.state().receiptState == 0;
    return p;
}

std::string RightTrimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// The amount printed on a paper line ("TOTALE COMPLESSIVO    12,50"), in cents; -1 when none.
long long PrintedCents(const std::vector<std::string>& paper, const std::string& label) {
    // Only the first line that starts with the label is used. "TOTALE COMPLESSIVO    12,50" gives
    // 12*100+50 = 1250. A matching line with no comma gives -1, just as a missing line does.
    for (const std::string& line : paper) {
        if (line.rfind(label, 0) != 0) continue;
        const std::string amount = Trim(line.substr(label.size()));
        const std::size_t comma = amount.find(',');
        if (comma == std::string::npos) return -1;
        return std::stoll(amount.substr(0, comma)) * 100 + std::stoll(amount.substr(comma + 1));
    }
    return -1;
}

TEST(HostIntegrationPage, AmountExamplesPrintAsShown) {
    // In these rows, the first cell's code spans are the command lines and the second cell's are
    // the expected paper lines.
    const auto rows = TableRows(kPage, "Example");
    ASSERT_FALSE(rows.empty()) << kPage << " shows no amount example";
    for (const TableRow& row : rows) {
        SCOPED_TRACE("docs/host-integration.md:" + std::to_string(row.lineNumber));
        const Printout p = PrintOnTheRegister(CodeSpans(row.cells.at(0)));
        EXPECT_TRUE(p.refused.empty()) << "refused: " << p.refused.front();
        EXPECT_TRUE(p.closed) << "the receipt was not closed";
        std::set<std::string> paper;
        // Paper lines are squeezed as the page writes them, and the set lookup makes their order
        // and repeats irrelevant.
        for (const std::string& line : p.paper) paper.insert(Squeezed(line));
        for (const std::string& expected : CodeSpans(row.cells.at(1))) {
            EXPECT_TRUE(paper.count(expected)) << "not printed: " << expected;
        }
    }
}

// The indented code blocks of a page: the line each starts on, and its lines.
std::vector<std::pair<int, std::vector<std::string>>> IndentedBlocks(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::pair<int, std::vector<std::string>>> blocks;
    std::vector<std::string> block;
    std::string line;
    // number counts file lines from 1; start is the line of a block's first indented line.
    int number = 0, start = 0;
    // The loop runs once more after the last read only while a block is still open, so that block
    // is stored before the break.
    while (std::getline(in, line) || !block.empty()) {
        ++number;
        // Only lines starting with four blanks belong to a block, and those four blanks are
        // removed. Any other line, blank ones included, ends the block.
        if (line.rfind("    ", 0) == 0 && !in.eof()) {
            if (block.empty()) start = number;
            block.push_back(line.substr(4));
            continue;
        }
        if (!block.empty()) blocks.push_back({start, block});
        block.clear();
        if (in.eof()) break;
    }
    return blocks;
}

std::vector<std::string> ReadLines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Empty lines are dropped so they do not count as commands.
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

// Every command file shown on the pages prints on the virtual register with its amounts in the
// one unit: nothing refused, a paid receipt closed, a card payment of the receipt's total.
TEST(CommandFileExamples, PrintWithTheirAmountsInTheOneUnit) {
    // A command line is four letters, then a comma or semicolon, then no blanks. A block qualifies
    // only if every one of its lines matches.
    const std::regex commandLine(R"(^[A-Za-z]{4}[,;]\S*$)");
    std::vector<std::pair<std::string, std::vector<std::string>>> examples = {
        {"docs/examples/receipt.txt",
         ReadLines(std::string(KALMAR1_SOURCE_DIR) + "/docs/examples/receipt.txt")}};
    std::vector<std::string> pages = {std::string(KALMAR1_SOURCE_DIR) + "/README.md"};
    for (const auto& e :
         std::filesystem::directory_iterator(std::string(KALMAR1_SOURCE_DIR) + "/docs")) {
        if (e.path().extension() == ".md") pages.push_back(e.path().string());
    }
    for (const std::string& page : pages) {
        for (const auto& [number, lines] : IndentedBlocks(page)) {
            // Blocks with an OPFS or READ line are left out of these checks.
            bool commands = true, invoiceOrRead = false;
            for (const std::string& l : lines) {
                commands = commands && std::regex_match(l, commandLine);
                invoiceOrRead = invoiceOrRead || l.rfind("OPFS", 0) == 0 || l.rfind("READ", 0) == 0;
            }
            if (commands && !invoiceOrRead) {
                examples.push_back({page + ":" + std::to_string(number), lines});
            }
        }
    }
    // The sample file plus at least three page blocks must be found, so a page layout that hides
    // the blocks fails here.
    ASSERT_GT(examples.size(), 3u);
    // A payment is recognised by its keyword at the start of a line, and any one of them means the
    // example must close its receipt.
    const std::regex payment(R"(^(CASH|CHEQ|CARD|BANC|CRED|TICK|TEND))");
    // Only the first line is checked for a PAGA command with a V amount. Its digits must equal the
    // printed total in cents.
    const std::regex cardAmount(R"(^PAGA\S*,V(\d+))");
    for (const auto& [where, lines] : examples) {
        SCOPED_TRACE(where);
        const Printout p = PrintOnTheRegister(lines);
        EXPECT_TRUE(p.refused.empty()) << "refused: " << p.refused.front();
        bool paid = false;
        for (const std::string& l : lines) paid = paid || std::regex_search(l, payment);
        if (paid) {
            EXPECT_TRUE(p.closed) << "the payments do not pay the receipt";
        }
        std::smatch card;
        if (std::regex_search(lines.front(), card, cardAmount)) {
            EXPECT_EQ(std::stoll(card[1]), PrintedCents(p.paper, "TOTALE COMPLESSIVO"))
                << "the card pays another amount than the receipt's total";
        }
    }
}

// The request at the top of the page is the shipped sample, and the paper and SR_OUT shown
// belong to it: its total in cents, its document number.
TEST(CommandFileExamples, TheRequestShownIsTheShippedSample) {
    const auto blocks = IndentedBlocks(kPage);
    // Returns the index of the first block whose first line equals the given text, or
    // blocks.size() when none does, which the assertion below rejects.
    const auto after = [&](const std::string& first) {
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            if (!blocks[i].second.empty() && blocks[i].second[0] == first) return i;
        }
        return blocks.size();
    };
    const std::size_t request = after("$ cat receipt.txt");
    // The request, its paper and its SR_OUT content must be three blocks in a row.
    ASSERT_LT(request + 2, blocks.size());
    // Drops the "$ cat receipt.txt" line itself, leaving only the sample's commands.
    std::vector<std::string> lines(blocks[request].second.begin() + 1,
                                   blocks[request].second.end());
    EXPECT_EQ(lines, ReadLines(std::string(KALMAR1_SOURCE_DIR) + "/docs/examples/receipt.txt"));

    const Printout p = PrintOnTheRegister(lines);
    std::vector<std::string> paper;
    for (const std::string& l : p.paper) {
        // Blank paper lines are dropped and trailing blanks are removed on both sides, so the page
        // need show no trailing blanks or empty lines.
        if (!Trim(l).empty()) paper.push_back(RightTrimmed(l));
    }
    std::vector<std::string> shown;
    for (const std::string& l : blocks[request + 1].second) shown.push_back(RightTrimmed(l));
    EXPECT_EQ(shown, paper);

    std::string outBytes;
    // The page's SR_OUT lines are joined again with CR LF before parsing.
    for (const std::string& l : blocks[request + 2].second) outBytes += l + "\r\n";
    const auto out = submit::ParseOut(outBytes);
    ASSERT_TRUE(out && out->gtot && out->closure && out->document);
    EXPECT_EQ(std::stoll(*out->gtot), PrintedCents(p.paper, "TOTALE COMPLESSIVO"));
    // A closure of 5 and a document of 12 must appear somewhere on the paper as "DOC.N. 5-12".
    const std::string docLine = "DOC.N. " + *out->closure + "-" + *out->document;
    EXPECT_TRUE(std::any_of(p.paper.begin(), p.paper.end(), [&](const std::string& l) {
        return l.find(docLine) != std::string::npos;
    })) << docLine;
}

}  // namespace
}  // namespace kalmar1::docs
