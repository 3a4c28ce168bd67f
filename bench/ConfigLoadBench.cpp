// Configuration loading: full load of synthetic files of 10k and 50k parameters, against a
// tokenise-only pass over the same bytes as the baseline; the same for files shaped like a large
// real ECU. bench/config_load_ratio.py measures the whole process against inih.
//
//   cmake --preset release && cmake --build --preset release --target bench_config_load
//   build/release/bench/bench_config_load
//   build/release/bench/bench_config_load --write-large N FILE   (writes the large-ECU file)

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "SyntheticConfig.h"
#include "platform/FileTokeniser.h"
#include "devices/VirtualECU.h"
#include "platform/AtomicFile.h"

namespace {

std::string WriteSynthetic(int parameters, bool large = false) {
    std::string path = "/tmp/calvora-bench-" + std::to_string(::getpid()) + "-" +
                       std::to_string(parameters) + (large ? "-large" : "") + ".ec2";
    calvora::WriteFileAtomically(path, large ? calvora::bench::LargeEcuConfig(parameters)
                                             : calvora::bench::SyntheticConfig(parameters));
    return path;
}

void BM_TokeniseOnly(benchmark::State& state) {
    const std::string path = WriteSynthetic(static_cast<int>(state.range(0)), state.range(1) != 0);
    for (auto _ : state) {
        calvora::CORVFileTokeniser t;
        t.ReadFile(path, false);
        benchmark::DoNotOptimize(t.Count());
    }
    std::remove(path.c_str());
    state.counters["params"] = static_cast<double>(state.range(0));
}

void BM_FullLoad(benchmark::State& state) {
    const std::string path = WriteSynthetic(static_cast<int>(state.range(0)), state.range(1) != 0);
    for (auto _ : state) {
        calvora::CORVVirtualECU ecu;
        bool ok = ecu.LoadConfiguration(path, "English");
        if (!ok || !ecu.errors.empty()) state.SkipWithError("synthetic file did not load cleanly");
        benchmark::DoNotOptimize(ecu.parameters.size());
    }
    std::remove(path.c_str());
    state.counters["params"] = static_cast<double>(state.range(0));
}

}  // namespace

// Arguments: parameters, and 1 for the large-ECU shape.
BENCHMARK(BM_TokeniseOnly)
    ->ArgsProduct({{10000, 50000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullLoad)->ArgsProduct({{10000, 50000}, {0, 1}})->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--write-large") {
        return calvora::WriteFileAtomically(argv[3], calvora::bench::LargeEcuConfig(std::atoi(argv[2])))
                   ? 0
                   : 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
