// The byte-array writer that carries screenshots and live frames, against the obvious
// per-byte formatting, on PNG-sized inputs of random bytes (compressed data looks random).
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "bridge/json_bytes.h"
#include "reference_json_bytes.h"

namespace {

std::vector<std::uint8_t> random_bytes(std::size_t n) {
    std::mt19937 rng(42);
    std::vector<std::uint8_t> bytes(n);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    return bytes;
}

void BM_NaivePerByte(benchmark::State& state) {
    const auto bytes = random_bytes(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(naive_json_array(bytes));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_TableWriter(benchmark::State& state) {
    const auto bytes = random_bytes(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(marivane::bytes_to_json_array(bytes));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// 60 KiB: a small live frame; 400 KiB: a desktop screenshot; 1.5 MiB: a busy frame.
BENCHMARK(BM_NaivePerByte)->Arg(60 << 10)->Arg(400 << 10)->Arg(1536 << 10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TableWriter)->Arg(60 << 10)->Arg(400 << 10)->Arg(1536 << 10)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
