// Configuration loading: full load of synthetic files of 10k and 50k parameters, against a
// tokenise-only pass over the same bytes as the baseline.
//
//   cmake --preset release && cmake --build --preset release --target bench_config_load
//   build/release/bench/bench_config_load

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "SyntheticConfig.h"
#include "platform/FileTokeniser.h"
#include "devices/VirtualECU.h"
#include "platform/AtomicFile.h"

namespace {

std::string WriteSynthetic(int parameters) {
    std::string path = "/tmp/calvora-bench-" + std::to_string(::getpid()) + "-" +
                       std::to_string(parameters) + ".ec2";
    calvora::WriteFileAtomically(path, calvora::bench::SyntheticConfig(parameters));
    return path;
}

void BM_TokeniseOnly(benchmark::State& state) {
    const std::string path = WriteSynthetic(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        calvora::CORVFileTokeniser t;
        t.ReadFile(path, false);
        benchmark::DoNotOptimize(t.Count());
    }
    std::remove(path.c_str());
    state.counters["params"] = static_cast<double>(state.range(0));
}

void BM_FullLoad(benchmark::State& state) {
    const std::string path = WriteSynthetic(static_cast<int>(state.range(0)));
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

BENCHMARK(BM_TokeniseOnly)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullLoad)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
