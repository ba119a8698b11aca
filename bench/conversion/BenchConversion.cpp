// Conversion speed: command files of 1k, 10k and 100k lines that mix every keyword, converted
// side by side in one run. lines/s should stay flat across the three sizes (time linear in
// the file's length).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "conversion/CommandConverter.h"

namespace {

namespace fs = std::filesystem;
using namespace kalmar1::conversion;

// One block of lines with every keyword of the command language; READ and the invoice
// block are kept out of the loop (READ only calls out, an open invoice block would hold the
// deferred lines back to the end).
const std::vector<std::string> kBlock = {"PRNT,:Benvenuti nel negozio;",
                                         "SALE,N1,P2.50,Q3;",
                                         "PLUD,N2,P1.20,Q0.5,C[123],:Caff\xe8;",
                                         "SALE,N2,P5,R;",
                                         "PLUD,N1,P3,S1,:Variante;",
                                         "DISC,%10,:PROMO;",
                                         "MAGG,%5;",
                                         "ADDI,V1;",
                                         "COUP,V0.50;",
                                         "SUBT;",
                                         "DOST,%5;",
                                         "MOST,%2;",
                                         "ADDS,V1;",
                                         "COST,V2;",
                                         "EXTL,:Grazie;",
                                         "FUNC,N12;",
                                         "DISP,N1,:Totale;",
                                         "LOTT,C[ABCD1234];",
                                         "CLER,C5;",
                                         "OPER,C3;",
                                         "CLEA,N1;",
                                         "REGK;",
                                         "XKEY;",
                                         "ZKEY;",
                                         "MGRK;",
                                         "OPEN,N1;",
                                         "OPNF;",
                                         "QRCO,:HTTP://X;",
                                         "BARC,T1,:123456;",
                                         "CLNF;",
                                         "RECO,V5;",
                                         "CHAN,H5;",
                                         "CASH,V10.5,:CONTANTI;",
                                         "CHEQ,V5;",
                                         "CRED,T4,V12;",
                                         "CARD,V3;",
                                         "TICK,V7.50,Q4;",
                                         "TEND,N7,V1;",
                                         "BANC,V2;",
                                         "PREL,V50,T2;",
                                         "DEPO,V20,T5;",
                                         "SEDT,D311224,T2359;",
                                         "DGDD,D010124,F310124;",
                                         "Rlpr;",
                                         "REDT;",
                                         "TRAS,:=C86;",
                                         "NDCR,D150324,N01230045;",
                                         "PRNT,:Fine;"};

// A per-process folder under the system temp directory, named by the pid so that concurrent
// benchmark processes do not collide. It and its contents are removed on destruction, and removal
// errors are ignored.
class TempFolder {
public:
    TempFolder()
        : path_(fs::temp_directory_path() / ("bench_conversion_" + std::to_string(::getpid()))) {
        // This overload of create_directories throws on failure, which aborts the benchmark
        // instead of skipping it.
        fs::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    std::string path() const { return path_.string(); }

private:
    fs::path path_;
};

void BM_ConvertCommandFile(benchmark::State& state) {
    // state.range(0) is the line count set by the Arg list below: 1000, 10000 or 100000.
    const auto lines = static_cast<std::size_t>(state.range(0));
    TempFolder folder;
    const std::string input = folder.path() + "/SR_DATI.001";
    {
        // The inner scope closes the stream, so the file is flushed before conversion reads it.
        // Binary mode keeps the CR LF endings exactly as written.
        std::ofstream out(input, std::ios::binary);
        // Lines cycle through the 48 entries of kBlock. For example, 1000 lines are 20 full blocks
        // (960 lines) plus the first 40 lines of a 21st.
        for (std::size_t i = 0; i < lines; ++i) out << kBlock[i % kBlock.size()] << "\r\n";
    }
    // The file is written once, outside the timed loop, so only conversion is measured. The setup
    // turns on the three ecr flags and article-code printing, and points both folders at the
    // temporary folder.
    ConversionSetup setup;
    setup.ecr.modelGroupA = true;
    setup.ecr.returnsEnabled = true;
    setup.ecr.firmwareVersioned = true;
    setup.options.printArticleCode = true;
    setup.dataFolder = setup.programFolder = folder.path();
    ConversionServices services;
    std::vector<std::string> commands;
    for (auto _ : state) {
        // The state and the path copy are rebuilt on each iteration, so every run starts from the
        // same input.
        ConversionState conversionState;
        std::string path = input;
        // commands lives outside the loop so its final size can be reported afterwards; clearing
        // it here stops results from piling up across runs.
        commands.clear();
        if (ConvertCommandFile(path, commands, setup, conversionState, services) !=
            ConversionResult::Done) {
            // A conversion that does not end in Done marks the whole run as failed instead of
            // being timed as a normal result.
            state.SkipWithError("conversion failed");
        }
        // Using the vector's data here stops the compiler from discarding the conversion as unused
        // work.
        benchmark::DoNotOptimize(commands.data());
    }
    // kIsRate divides by elapsed time, giving lines times iterations per second. For example, 1000
    // lines over 50 iterations in 0.5 s gives 100000 lines/s.
    state.counters["lines/s"] =
        benchmark::Counter(static_cast<double>(lines) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
    // The command count comes from the last iteration, which used the same file and setup as every
    // other iteration.
    state.counters["commands"] = static_cast<double>(commands.size());
}

// Each line count is registered as a separate run, and its time per iteration is reported in
// milliseconds.
BENCHMARK(BM_ConvertCommandFile)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

// Expands to the main that parses the benchmark flags and runs every registered benchmark.
BENCHMARK_MAIN();
