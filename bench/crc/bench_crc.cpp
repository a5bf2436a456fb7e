// Our CRC-32 (computed through zlib, with the edge rule on top) against
// zlib's crc32 and our CRC-16, each over the same 64 MiB buffer, plus the
// plain byte-at-a-time CRC-32 table loop for reference; each CRC-16 loop
// on its own as well.
#include <benchmark/benchmark.h>

#include <zlib.h>

#include <random>
#include <vector>

#include "shared/crc/crc16.h"
#include "shared/crc/crc16_paths.h"
#include "shared/crc/crc32.h"

namespace {

// Times several CRC routines over one shared buffer that is filled on first use and only read
// afterwards, so each benchmark sees the same bytes. Each function fetches the buffer before its
// timing loop, which keeps the fill out of the measured time, and passes its result to
// DoNotOptimize so that the work cannot be dropped as unused. Bytes processed are iterations times
// buffer size, from which the library derives throughput.
const std::vector<uint8_t>& Buffer()
{
    static const std::vector<uint8_t> buf = [] {
        std::vector<uint8_t> b(64u << 20);
        // The fixed seed gives the same bytes on every run, so results from separate runs stay
        // comparable.
        std::mt19937 rng(1);
        for (auto& x : b)
            x = static_cast<uint8_t>(rng());
        return b;
    }();
    return buf;
}

void Crc32Ours(benchmark::State& state)
{
    const auto& b = Buffer();
    for (auto _ : state)
        benchmark::DoNotOptimize(Pryd::CRC::Crc32(b.data(), b.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(b.size()));
}

void Crc32Zlib(benchmark::State& state)
{
    const auto& b = Buffer();
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32_z(0, b.data(), b.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(b.size()));
}

void Crc32BytewiseTable(benchmark::State& state)
{
    const auto& b = Buffer();
    const uint32_t* t = Pryd::CRC::Crc32Table();
    for (auto _ : state) {
        // The register starts at all ones and is not inverted afterwards; the value is only kept
        // alive, never compared with the other routines.
        uint32_t r = 0xFFFFFFFFu;
        // Each table index needs the previous r, so the steps form one serial chain.
        for (uint8_t x : b)
            r = (r >> 8) ^ t[(r ^ x) & 0xFF];
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(b.size()));
}

void Crc16Ours(benchmark::State& state)
{
    const auto& b = Buffer();
    for (auto _ : state)
        benchmark::DoNotOptimize(Pryd::SCRC16().Crc16Update(b.data(), b.size()).Crc16Value());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(b.size()));
}

// Path is a template argument, so each instantiation calls one function fixed at compile time.
template <uint16_t (*Path)(uint16_t, const uint8_t*, size_t)> void Crc16Path(benchmark::State& state)
{
    const auto& b = Buffer();
    for (auto _ : state)
        benchmark::DoNotOptimize(Path(0xFFFF, b.data(), b.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(b.size()));
}

} // namespace

BENCHMARK(Crc32Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(Crc32Zlib)->Unit(benchmark::kMillisecond);
BENCHMARK(Crc32BytewiseTable)->Unit(benchmark::kMillisecond);
BENCHMARK(Crc16Ours)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(Crc16Path, Pryd::Crc16Paths::Bytewise)->Name("Crc16Bytewise")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(Crc16Path, Pryd::Crc16Paths::Sliced)->Name("Crc16Sliced")->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
