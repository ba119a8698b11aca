// Arbitrary bytes as a command file. The first byte picks the register flags and options,
// the rest is the file. The conversion must not crash, and its output stays bounded by the
// input's size.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "conversion/CommandConverter.h"

using namespace kalmar1::conversion;

namespace {

// Made once and removed at exit; kept on the heap so that it outlives static destruction.
const std::string& Folder() {
    static const std::string* folder = [] {
        // Memory-backed when available: the fuzzer writes a few files per input.
        char pattern[] = "/dev/shm/fuzz_conversion_XXXXXX";
        char fallback[] = "/tmp/fuzz_conversion_XXXXXX";
        const char* made = mkdtemp(pattern);
        if (made == nullptr) made = mkdtemp(fallback);
        if (made == nullptr) abort();
        auto* path = new std::string(made);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(Folder(), ec);
        });
        return path;
    }();
    return *folder;
}

class Services : public ConversionServices {
public:
    bool convertInvoice(const std::vector<std::string>& in,
                        std::vector<std::string>& out) override {
        out = in;  // an invoice converter that keeps the lines
        return !in.empty() && in.size() % 2 == 0;
    }
    std::int32_t invoiceTotal() const override { return 1234; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const unsigned flags = data[0];
    const std::string file(reinterpret_cast<const char*>(data + 1), size - 1);
    ConversionSetup setup;
    setup.ecr.modelGroupA = (flags & 1) != 0 || (flags & 2) != 0;
    setup.ecr.modelGroupB = (flags & 2) != 0;
    setup.ecr.returnsEnabled = (flags & 4) != 0;
    setup.ecr.firmwareVersioned = (flags & 8) != 0;
    setup.options.invertDiscountsOnReturn = (flags & 16) != 0;
    setup.options.printArticleCode = (flags & 32) != 0;
    setup.options.inputFiscal = (flags & 64) != 0;
    setup.options.xonXoff = (flags & 128) != 0;
    setup.options.trace = setup.options.traceFileOpen = true;
    setup.serialNumber = "99MEX000001";
    setup.dataFolder = setup.programFolder = Folder();
    std::string input = Folder() + "/SR_DATI.001";
    {
        std::ofstream out(input, std::ios::binary | std::ios::trunc);
        out << file;
    }
    Services services;
    ConversionState state;
    std::vector<std::string> commands;
    ConvertCommandFile(input, commands, setup, state, services);

    std::size_t lines = 1;
    for (char c : file) lines += (c == '\n' || c == '\r') ? 1 : 0;
    std::size_t bytes = 0;
    for (const std::string& c : commands) bytes += c.size();
    // A key sequence may turn every byte into a keyword line.
    const std::size_t keywordLines = lines + (setup.options.xonXoff ? 2 * file.size() : 0);
    if (commands.size() > 4 + 48 * keywordLines) abort();
    if (bytes > 64 * (file.size() + 16 * keywordLines)) abort();
    return 0;
}
