// The golden suite: every tests/data/conversion/<case>.in is converted and the result is
// compared with <case>.out. An input starts with "# " header lines (the rule it covers, and
// "ecr:", "options:", "matricola:", "channel:", "invoice-total:" settings); the rest is the
// command file, written with CR LF line ends. An expected file lists the commands one per
// line, preceded by "# " lines for everything else the conversion did (a failure's reason,
// messages, READ work, trace, a copy file that differs from the list).
// KALMAR1_REGENERATE_GOLDENS=1 rewrites the expected files instead of comparing.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "conversion/CommandConverter.h"

namespace kalmar1::conversion {
namespace {

namespace fs = std::filesystem;

// Reads in binary mode so CR LF pairs reach the caller unchanged. A file that cannot be opened
// yields an empty string, and that is how a missing RCH.txt copy reads in Convert.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Splits on LF and drops one trailing CR per line, so "A\r\nB\r\n" gives {"A","B"}. No empty entry
// follows the final line end, and a CR in the middle of a line is kept.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// Words from a setting's value are matched whole, so a value of "returns," does not count as
// "returns".
bool Has(const std::vector<std::string>& words, const char* word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

// How a failed conversion is named in an expected file.
std::string ResultName(ConversionResult result) {
    switch (result) {
        case ConversionResult::Done:
            return "Done";
        case ConversionResult::InvoiceNotBuilt:
            return "InvoiceNotBuilt";
        case ConversionResult::KeySequenceUnreadable:
            return "KeySequenceUnreadable";
        case ConversionResult::KeySequenceNotWritten:
            return "KeySequenceNotWritten";
        case ConversionResult::ReturnDocumentInvalid:
            return "ReturnDocumentInvalid";
        case ConversionResult::VoidDocumentInvalid:
            return "VoidDocumentInvalid";
        case ConversionResult::ReadingNotSaved:
            return "ReadingNotSaved";
        case ConversionResult::CopyNotWritten:
            return "CopyNotWritten";
    }
    // Reached only for a value outside the listed enumerators.
    return "?";
}

struct Case {
    ConversionSetup setup;
    // Stays 0 when no "invoice-total:" header is given, and RecordingServices hands it back as the
    // invoice total.
    std::int32_t invoiceTotal = 0;
    std::vector<std::string> body;
};

// Setting lines start with "# key:"; any other header line is the case's description.
Case ParseInput(const std::string& text) {
    Case c;
    const std::vector<std::string> lines = SplitLines(text);
    std::size_t i = 0;
    // The header ends at the first line that is neither a bare "#" nor starts with "# ". From
    // there on, every line belongs to the command file, including later "# " lines.
    for (; i < lines.size() && (lines[i] == "#" || lines[i].rfind("# ", 0) == 0); ++i) {
        const std::string& h = lines[i];
        const auto value = [&h](const char* key) -> std::optional<std::string> {
            const std::string prefix = std::string("# ") + key + ":";
            if (h.rfind(prefix, 0) != 0) return std::nullopt;
            std::string v = h.substr(prefix.size());
            // The value is what follows the colon with its leading blanks removed, so "# channel:
            // 2" gives "2".
            v.erase(0, v.find_first_not_of(' '));
            return v;
        };
        // A header line that matches no key is the description and changes nothing. When a key is
        // repeated, the later line wins.
        if (const auto v = value("ecr")) {
            const auto w = Words(*v);
            // Naming B also sets group A, so "ecr: B" gives both groups while "ecr: A" gives only
            // A.
            c.setup.ecr.modelGroupA = Has(w, "A") || Has(w, "B");
            c.setup.ecr.modelGroupB = Has(w, "B");
            c.setup.ecr.returnsEnabled = Has(w, "returns");
            c.setup.ecr.firmwareVersioned = Has(w, "firmware");
        } else if (const auto o = value("options")) {
            const auto w = Words(*o);
            auto& opt = c.setup.options;
            opt.xonXoff = Has(w, "xonxoff");
            // The single word "trace" turns on both the trace lines and the trace file.
            opt.trace = opt.traceFileOpen = Has(w, "trace");
            opt.invertDiscountsOnReturn = Has(w, "invert");
            opt.printArticleCode = Has(w, "printcode");
            opt.onda = Has(w, "onda");
            opt.compZor = Has(w, "zor");
            opt.inputFiscal = Has(w, "fiscal");
        } else if (const auto m = value("matricola")) {
            c.setup.serialNumber = *m;
        } else if (const auto ch = value("channel")) {
            // std::stoi throws on a value without leading digits, which fails the whole test
            // rather than only this case.
            c.setup.channel = std::stoi(*ch);
        } else if (const auto t = value("invoice-total")) {
            c.invoiceTotal = std::stoi(*t);
        }
    }
    // Here i is the number of header lines, so the body starts at the first non-header line.
    c.body.assign(lines.begin() + static_cast<long>(i), lines.end());
    return c;
}

// Records what the conversion asks of the rest of the program. Paths are written relative to
// the data folder so that the expected files do not depend on the temporary folder.
class RecordingServices : public ConversionServices {
public:
    RecordingServices(std::string dataFolder, std::int32_t total)
        : dataFolder_(std::move(dataFolder)), total_(total) {}
    void trace(const std::string& line) override { report.push_back("# trace:" + line); }
    void message(const std::string& text) override {
        report.push_back("# message: " + Relative(text));
    }
    void warning(const std::string& text) override { report.push_back("# warning: " + text); }
    std::int32_t invoiceTotal() const override { return total_; }
    // Every READ is reported as done, so no golden case covers a READ that fails. A request of
    // kind 4 with zero set is recorded as "# read: 4 zero " followed by its relative path.
    bool runRead(int kind, bool zero, const std::string& path) override {
        report.push_back("# read: " + std::to_string(kind) + (zero ? " zero " : " ") +
                         Relative(path));
        return true;
    }
    // Collects, in call order, every trace, message, warning and READ request; Convert writes
    // these out as the "# " lines of the expected file.
    std::vector<std::string> report;

private:
    std::string Relative(std::string text) const {
        // Replaces every occurrence of the folder, not just a leading one. Only messages and READ
        // paths pass through here; warnings are recorded as given.
        for (std::size_t at; (at = text.find(dataFolder_)) != std::string::npos;) {
            text.replace(at, dataFolder_.size(), "<data>");
        }
        return text;
    }
    std::string dataFolder_;
    std::int32_t total_;
};

std::string Convert(const Case& c) {
    // Each case gets its own empty temporary folder, removed when dir goes out of scope, so files
    // written by one case cannot reach the next.
    QTemporaryDir dir;
    EXPECT_TRUE(dir.isValid());
    ConversionSetup setup = c.setup;
    setup.dataFolder = dir.path().toStdString();
    setup.programFolder = setup.dataFolder;
    // The command file is named after the channel, so channel 1 gives SR_DATI.001.
    std::string input = setup.dataFolder + "/SR_DATI.00" + std::to_string(setup.channel);
    {
        std::ofstream out(input, std::ios::binary);
        // The body is always written back with CR LF, whatever line ends the ".in" file itself
        // had.
        for (const std::string& line : c.body) out << line << "\r\n";
    }
    RecordingServices services(setup.dataFolder, c.invoiceTotal);
    ConversionState state;
    std::vector<std::string> commands;
    const ConversionResult result = ConvertCommandFile(input, commands, setup, state, services);

    std::string out;
    // The output order is fixed: the result line (only on failure), then the report, then the copy
    // lines, then the commands. The expected files depend on this order.
    if (result != ConversionResult::Done) out += "# result: " + ResultName(result) + "\n";
    for (const std::string& line : services.report) out += line + "\n";
    const std::vector<std::string> copy = SplitLines(ReadFile(setup.dataFolder + "/RCH.txt"));
    // The copy is printed only when it differs from the command list. A missing RCH.txt reads as
    // no lines, so it never produces a "# copy:" line.
    if (copy != commands) {
        for (const std::string& line : copy) out += "# copy: " + line + "\n";
    }
    for (const std::string& command : commands) out += command + "\n";
    return out;
}

TEST(GoldenSuite, EveryCase) {
    const fs::path folder = fs::path(KALMAR1_SOURCE_DIR) / "tests/data/conversion";
    // Only the exact value "1" regenerates; any other value, or none, compares.
    const bool regenerate = std::getenv("KALMAR1_REGENERATE_GOLDENS") != nullptr &&
                            std::string(std::getenv("KALMAR1_REGENERATE_GOLDENS")) == "1";
    std::vector<fs::path> inputs;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() == ".in") inputs.push_back(entry.path());
    }
    // Sorting fixes the order of the cases, whatever order the directory listing returns them in,
    // so failures and regeneration are repeatable.
    std::sort(inputs.begin(), inputs.end());
    // Without this, an empty or misplaced folder would pass with nothing checked.
    ASSERT_FALSE(inputs.empty());
    for (const fs::path& in : inputs) {
        SCOPED_TRACE(in.filename().string());
        const std::string actual = Convert(ParseInput(ReadFile(in)));
        fs::path expectedPath = in;
        expectedPath.replace_extension(".out");
        if (regenerate) {
            // Regeneration writes every case, including ones that have no expected file yet, and
            // skips the comparison.
            std::ofstream(expectedPath, std::ios::binary) << actual;
            continue;
        }
        // An ASSERT ends the whole test, so the cases after the first one lacking an expected file
        // are not run.
        ASSERT_TRUE(fs::exists(expectedPath)) << "no expected file";
        EXPECT_EQ(actual, ReadFile(expectedPath));
    }
}

}  // namespace
}  // namespace kalmar1::conversion
