/*
 * Looks up, parses and formats the five VAT rates. Load and save only add file access around the
 * text forms.
 */
#include "invoice/VatTable.h"

#include "invoice/Amounts.h"
#include "platform/SafeFiles.h"

namespace kalmar1::invoice {

std::string VatLetter(int index) {
    if (index < 0 || index >= kVatEntries) return {};
    return std::string(1, static_cast<char>('A' + index));
}

int FindVatIndex(const VatTable& table, std::int32_t rate) {
    for (int i = 0; i < kVatEntries; ++i) {
        if (table[static_cast<std::size_t>(i)] == rate) return i;
    }
    return -1;
}

VatTable ParseVatTable(std::string_view fileText) {
    VatTable table = kDefaultVatTable;
    int stored = 0;
    std::size_t start = 0;
    // Allowing start to equal the size lets a final value without a line end still be read.
    // Stopping at four stored values keeps entry 4 at its default.
    while (start <= fileText.size() && stored < kVatEntriesFromFile) {
        std::size_t end = fileText.find_first_of(",\r\n", start);
        if (end == std::string_view::npos) end = fileText.size();
        const ScaledNumber number = ParseScaled(fileText.substr(start, end - start), 0);
        if (number.ok()) {
            table[static_cast<std::size_t>(stored++)] = number.value;
        }
        // After the last value, end equals the size, so start becomes size + 1 and the loop ends.
        start = end + 1;
    }
    return table;
}

std::string FormatVatTable(const VatTable& table) {
    std::string text;
    // All five entries are written, but ParseVatTable stores at most four, so the fifth line is
    // never read back.
    for (std::int32_t rate : table) text += std::to_string(rate) + "\r\n";
    return text;
}

VatTable LoadVatTable(const std::string& path) {
    std::string text;
    // Anything but a plain file (a folder, a pipe that would block the start) gives the defaults.
    if (!platform::ReadRegularFile(path, text, 1024 * 1024)) return kDefaultVatTable;
    return ParseVatTable(text);
}

bool SaveVatTable(const std::string& path, const VatTable& table) {
    return platform::ReplaceFile(path, FormatVatTable(table)).ok;
}

}  // namespace kalmar1::invoice
