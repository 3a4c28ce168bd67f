// Cost of checking a profile password: Argon2id verification at the limits the profiles use,
// against a keyed BLAKE2b comparison of the typed text (what checking a clear-text record costs)
// as the baseline. The verification is what a person waits for on every password prompt and
// should stay well under a quarter of a second.
//
//   cmake --preset release && cmake --build --preset release --target bench_profile_password
//   build/release/bench/bench_profile_password

#include <benchmark/benchmark.h>

#include <string>

#include "profiles/PasswordHash.h"

namespace {

void BM_ClearTextRecordCheck(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(calvora::VerifyPassword("Secret", "Secret"));
}

void BM_Argon2idVerify(benchmark::State& state) {
    const std::string stored = calvora::HashPassword("Secret");
    for (auto _ : state) benchmark::DoNotOptimize(calvora::VerifyPassword(stored, "Secret"));
}

void BM_Argon2idHash(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(calvora::HashPassword("Secret"));
}

}  // namespace

BENCHMARK(BM_ClearTextRecordCheck);
BENCHMARK(BM_Argon2idVerify)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Argon2idHash)->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_MAIN();
