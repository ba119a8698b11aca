// Arbitrary bytes as a key-sequence stream: every written line ends with ";", the output
// stays bounded by the input's size, and the lines survive normalisation.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "conversion/KeySequence.h"
#include "conversion/TextLine.h"

using namespace kalmar1::conversion;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string stream(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> lines;
    TranslateKeySequence(stream, lines);
    std::size_t bytes = 0;
    for (const std::string& line : lines) {
        if (line.empty() || line.back() != ';') abort();
        bytes += line.size();
        std::string value;
        GetField(false, value, NormalizeCommandLine(line, kMaxLineText), ",N");
        NormalizeTextLine(line, kMaxLineText);
    }
    if (lines.size() > 2 * size) abort();
    if (bytes > 40 * (size + 1)) abort();
    return 0;
}
