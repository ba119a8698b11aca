// The examples of docs/host-language.md are converted here and must give the commands the
// page shows, so that the integrators' reference cannot drift from the converter.
//
// An example table has the columns "Example" and "Gives" (and may have "Setting"). The
// Example cell holds the lines of a command file as code spans, the Gives cell the register
// commands as code spans (none: the file gives no command), and a "Warning" column, where
// there is one, the warnings for the log. The conversion's opening
// commands (">U/$1" on a group B register with versioned firmware, then "=K") are left out
// of the page and taken off here. Setting words change the register or the options from the
// page's starting point: the virtual register at its defaults (an RT register outside the
// model groups, versioned firmware) and every option at its default.
// KALMAR1_PRINT_DOC_EXAMPLES=1 prints what every example gives.
#include <gtest/gtest.h>

#include <QString>
#include <QTemporaryDir>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "conversion/CommandConverter.h"
#include "tests/unit/docs/MarkdownTables.h"

namespace kalmar1::conversion {
namespace {

struct Example {
    int lineNumber = 0;
    std::string setting;
    std::vector<std::string> lines;
    std::vector<std::string> gives;
    bool checksWarnings = false;
    std::vector<std::string> warnings;
};

using docs::Cells;
using docs::CodeSpans;
using docs::Trim;

std::vector<Example> ReadExamples(const std::string& path) {
    std::ifstream in(path);
    std::vector<Example> examples;
    int exampleColumn = -1, givesColumn = -1, settingColumn = -1, warningColumn = -1;
    std::string row;
    for (int number = 1; std::getline(in, row); ++number) {
        if (row.rfind("|", 0) != 0) {
            exampleColumn = givesColumn = settingColumn = warningColumn = -1;
            continue;
        }
        const std::vector<std::string> cells = Cells(row);
        if (exampleColumn < 0) {
            for (std::size_t c = 0; c < cells.size(); ++c) {
                if (cells[c] == "Example") exampleColumn = static_cast<int>(c);
                if (cells[c] == "Gives") givesColumn = static_cast<int>(c);
                if (cells[c] == "Setting") settingColumn = static_cast<int>(c);
                if (cells[c] == "Warning") warningColumn = static_cast<int>(c);
            }
            if (givesColumn < 0) exampleColumn = -1;
            continue;
        }
        if (row.find("---") != std::string::npos && CodeSpans(row).empty()) continue;
        if (static_cast<int>(cells.size()) <= std::max(exampleColumn, givesColumn)) continue;
        Example e;
        e.lineNumber = number;
        e.lines = CodeSpans(cells[static_cast<std::size_t>(exampleColumn)]);
        e.gives = CodeSpans(cells[static_cast<std::size_t>(givesColumn)]);
        if (settingColumn >= 0) e.setting = cells[static_cast<std::size_t>(settingColumn)];
        if (warningColumn >= 0 && warningColumn < static_cast<int>(cells.size())) {
            e.checksWarnings = true;
            e.warnings = CodeSpans(cells[static_cast<std::size_t>(warningColumn)]);
        }
        examples.push_back(e);
    }
    return examples;
}

// The page's starting point, changed by the setting words ("group B, ONDA off").
bool ApplySetting(const std::string& words, ConversionSetup& setup) {
    setup.ecr.firmwareVersioned = true;
    setup.ecr.returnsEnabled = true;
    setup.options.onda = true;
    setup.serialNumber = "96MP1013579";
    std::stringstream list(words);
    for (std::string word; std::getline(list, word, ',');) {
        word = Trim(word);
        if (word.empty() || word == "-") continue;
        if (word == "group A") {
            setup.ecr.modelGroupA = true;
        } else if (word == "group B") {
            setup.ecr.modelGroupA = setup.ecr.modelGroupB = true;
        } else if (word == "plain firmware") {
            setup.ecr.firmwareVersioned = false;
        } else if (word == "ONDA off") {
            setup.options.onda = false;
        } else if (word == "ZOR") {
            setup.options.compZor = true;
        } else if (word == "Stampa Codice Articolo") {
            setup.options.printArticleCode = true;
        } else if (word == "Input Fiscale") {
            setup.options.inputFiscal = true;
        } else {
            return false;
        }
    }
    return true;
}

class WarningServices : public ConversionServices {
public:
    void warning(const std::string& text) override {
        warnings.push_back(QString::fromLatin1(text.c_str()).toStdString());
    }
    std::vector<std::string> warnings;
};

std::vector<std::string> Convert(const Example& e, const ConversionSetup& base,
                                 std::vector<std::string>& warnings) {
    QTemporaryDir dir;
    EXPECT_TRUE(dir.isValid());
    ConversionSetup setup = base;
    setup.dataFolder = setup.programFolder = dir.path().toStdString();
    std::string input = setup.dataFolder + "/SR_DATI.001";
    {
        std::ofstream out(input, std::ios::binary);
        // The page is UTF-8; a host writes Windows-1252, which is Latin-1 for accented letters.
        for (const std::string& line : e.lines) {
            out << QString::fromUtf8(line).toLatin1().toStdString() << "\r\n";
        }
    }
    WarningServices services;
    ConversionState state;
    std::vector<std::string> commands;
    EXPECT_EQ(ConvertCommandFile(input, commands, setup, state, services), ConversionResult::Done);
    std::size_t opening = 0;
    if (setup.ecr.modelGroupB && setup.ecr.firmwareVersioned) {
        EXPECT_TRUE(!commands.empty() && commands[0] == ">U/$1");
        ++opening;
    }
    EXPECT_TRUE(commands.size() > opening && commands[opening] == "=K");
    commands.erase(commands.begin(), commands.begin() + static_cast<long>(opening + 1));
    for (std::string& c : commands) c = QString::fromLatin1(c.c_str()).toStdString();
    warnings = services.warnings;
    return commands;
}

TEST(HostLanguagePage, EveryExampleGivesTheCommandsShown) {
    const std::string page = std::string(KALMAR1_SOURCE_DIR) + "/docs/host-language.md";
    const std::vector<Example> examples = ReadExamples(page);
    ASSERT_FALSE(examples.empty()) << page << " shows no example";
    const bool print = std::getenv("KALMAR1_PRINT_DOC_EXAMPLES") != nullptr;
    for (const Example& e : examples) {
        SCOPED_TRACE("docs/host-language.md:" + std::to_string(e.lineNumber));
        ASSERT_FALSE(e.lines.empty()) << "an example row without a command line";
        ConversionSetup setup;
        ASSERT_TRUE(ApplySetting(e.setting, setup)) << "unknown setting: " << e.setting;
        std::vector<std::string> warnings;
        const std::vector<std::string> actual = Convert(e, setup, warnings);
        if (print) {
            std::string text;
            for (const auto& c : actual) text += " `" + c + "`";
            std::printf("%d:%s\n", e.lineNumber, text.c_str());
        }
        EXPECT_EQ(actual, e.gives);
        if (e.checksWarnings) {
            EXPECT_EQ(warnings, e.warnings);
        }
    }
}

}  // namespace
}  // namespace kalmar1::conversion
