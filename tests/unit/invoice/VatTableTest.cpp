/*
 * Tests the VAT rate table: letter names for indexes, index lookup by rate, parsing of the rate
 * file text, loading from a path with a fall-back to the defaults, and saving. Each file case is
 * checked twice, through ParseVatTable on the text and through LoadVatTable on a file holding that
 * text, so both paths must agree. Saving writes five CRLF-ended lines that load back unchanged.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <iterator>

#include "invoice/VatTable.h"

namespace kalmar1::invoice {
namespace {

// Writes the file under the name the loader expects inside the temporary folder, truncating what
// was there, so each case replaces the previous one's file.
std::string WriteFile(const QTemporaryDir& dir, const std::string& text) {
    const std::string path = dir.filePath(kVatTableFileName).toStdString();
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(VatTable, LettersAndLookup) {
    EXPECT_EQ(VatLetter(0), "A");
    EXPECT_EQ(VatLetter(4), "E");
    EXPECT_EQ(VatLetter(5), "");
    EXPECT_EQ(VatLetter(-1), "");
    // Only indexes 0 to 4 have letters; any other index gives an empty text rather than failing.
    EXPECT_EQ(FindVatIndex(kDefaultVatTable, 2200), 2);
    EXPECT_EQ(FindVatIndex(kDefaultVatTable, 0), 4);
    EXPECT_EQ(FindVatIndex(kDefaultVatTable, 500), -1);
    // Lookup returns the first index holding the rate, or -1 when none does: here 1000 sits at
    // both 0 and 1, and 0 is returned.
    EXPECT_EQ(FindVatIndex(VatTable{1000, 1000, 2200, 3600, 0}, 1000), 0);
}

struct FileCase {
    const char* name;
    std::string text;
    VatTable expected;
};

// Only the first four numbers found replace the defaults, in order, and positions not reached keep
// theirs; the fifth rate stays 0 whatever the file says, and a comma splits "22,00" into the two
// values 22 and 0.
TEST(VatTable, FileContents) {
    const FileCase cases[] = {
        {"empty file keeps the defaults", "", {400, 1000, 2200, 3600, 0}},
        {"text between numbers is skipped", "500\r\ntext\r\n1000\r\n", {500, 1000, 2200, 3600, 0}},
        {"only four values are used", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n", {1, 2, 3, 4, 0}},
        {"a fifth value never changes the exempt rate",
         "400\r\n1000\r\n2200\r\n3600\r\n900\r\n",
         {400, 1000, 2200, 3600, 0}},
        {"a decimal comma splits the value", "22,00\r\n", {22, 0, 2200, 3600, 0}},
        {"commas separate values", "500,1100\r\n", {500, 1100, 2200, 3600, 0}},
        {"LF line ends", "500\n1100\n", {500, 1100, 2200, 3600, 0}},
        {"CR line ends", "500\r1100\r", {500, 1100, 2200, 3600, 0}},
        {"blanks around a value", "  500  \r\n\r\n1100", {500, 1100, 2200, 3600, 0}},
        {"a value beyond 32 bits is skipped", "99999999999\r\n500\r\n", {500, 1000, 2200, 3600, 0}},
        {"a decimal value is rounded", "2250.5\r\n", {2250, 1000, 2200, 3600, 0}},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParseVatTable(c.text), c.expected);
        EXPECT_EQ(LoadVatTable(WriteFile(dir, c.text)), c.expected);
    }
}

TEST(VatTable, MissingFileGivesTheDefaults) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const VatTable defaults{400, 1000, 2200, 3600, 0};
    EXPECT_EQ(LoadVatTable(dir.filePath(kVatTableFileName).toStdString()), defaults);
    // A folder where the file should be is unreadable as a file: defaults too.
    EXPECT_EQ(LoadVatTable(dir.path().toStdString()), defaults);
}

TEST(VatTable, SaveWritesFiveLinesAndLoadsBack) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath(kVatTableFileName).toStdString();
    // The old contents are longer than the new ones, so a save that did not truncate would leave
    // bytes that the exact read-back below would catch.
    WriteFile(dir, "old contents that are longer than the new ones\r\n");
    const VatTable table{500, 1100, 2100, 0, 0};
    ASSERT_TRUE(SaveVatTable(path, table));
    EXPECT_EQ(ReadFile(path), "500\r\n1100\r\n2100\r\n0\r\n0\r\n");
    EXPECT_EQ(LoadVatTable(path), table);
    ASSERT_TRUE(SaveVatTable(path, kDefaultVatTable));
    EXPECT_EQ(LoadVatTable(path), kDefaultVatTable);
}

// The parent folder is not created, so the save reports failure.
TEST(VatTable, SaveIntoAMissingFolderFails) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_FALSE(
        SaveVatTable(dir.filePath("missing/KMVALIVA.txt").toStdString(), kDefaultVatTable));
}

}  // namespace
}  // namespace kalmar1::invoice
