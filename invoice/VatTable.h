#pragma once

// The five VAT rates an invoice books its sales to, known by the letters "A" to "E". Rates
// are hundredths of a percent (2200 is 22 %). The table can be overridden by the file
// KMVALIVA.txt in the program folder; entry 4 ("E") is always the exempt rate 0.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kalmar1::invoice {

inline constexpr int kVatEntries = 5;
using VatTable = std::array<std::int32_t, kVatEntries>;

inline constexpr VatTable kDefaultVatTable = {400, 1000, 2200, 3600, 0};

// Only this many entries can be changed through the file.
inline constexpr int kVatEntriesFromFile = 4;

inline constexpr const char* kVatTableFileName = "KMVALIVA.txt";

// "A" for entry 0 up to "E" for entry 4; empty outside the table.
std::string VatLetter(int index);

// The first entry holding exactly `rate`, or -1.
int FindVatIndex(const VatTable& table, std::int32_t rate);

// The table that the text of a KMVALIVA.txt file gives: the defaults, with entries 0 to 3
// replaced in order by the numeric values of the file. Values end at a line end (CR LF, LF
// or CR) or a comma; values that are not numbers fitting 32 bits are skipped, a decimal
// value is rounded to a whole one (halves to even); values after the fourth stored one are
// ignored.
VatTable ParseVatTable(std::string_view fileText);

// The file's text: entries 0 to 4, one decimal value per line, CR LF line ends.
std::string FormatVatTable(const VatTable& table);

// Reads the file at `path`. A missing or unreadable file gives the defaults.
VatTable LoadVatTable(const std::string& path);

// Creates or replaces the file at `path`. Returns false when it could not be written
// completely.
bool SaveVatTable(const std::string& path, const VatTable& table);

}  // namespace kalmar1::invoice
