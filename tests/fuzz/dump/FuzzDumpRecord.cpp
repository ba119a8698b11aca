// Arbitrary register lines and answer payloads through the record formatting: no crash, no
// sanitizer report, and a record never much longer than its line.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "dump/DecimalText.h"
#include "dump/DumpRecord.h"
#include "dump/TotalsRecords.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const unsigned selector = data[0];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    // The longest fixed text of a record is its description; the numbers come from the line.
    const std::size_t bound = 2 * text.size() + 96;

    const std::string record = kalmar1::dump::FormatDumpRecord(text, selector & 1 ? "," : ".");
    if (record.size() > bound) std::abort();

    const auto& counter =
        kalmar1::dump::kTotalsCounters[selector % kalmar1::dump::kTotalsCounters.size()];
    if (kalmar1::dump::TotalsRecord(counter, text, ".").size() > bound) std::abort();

    const int shift = static_cast<int>(selector % 6);
    const int decimals = static_cast<int>((selector >> 3) % 4);
    if (kalmar1::dump::FormatScaled(text, shift, decimals, ",").size() > bound) std::abort();
    return 0;
}
