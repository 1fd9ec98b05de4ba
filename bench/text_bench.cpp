// find_text and extract_between over a 1 MiB Shift-JIS page full of
// two-byte text, against a plain byte search of the same bytes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "betpilot/text.h"

namespace {

// 1 MiB of two-byte characters whose second bytes often equal the marker's
// first byte (0x41 "A", 0x82 0x60 ...), with table markup every few hundred
// bytes, and the marker once at the very end.
const std::string& page() {
    static const std::string p = [] {
        std::string s;
        const char* chars[] = {"東", "京", "競", "馬", "\x83\x41", "\x82\x60", "開", "催"};
        int i = 0;
        while (s.size() < (1u << 20)) {
            s += chars[i++ % 8];
            if (i % 200 == 0) s += "<TD>";
        }
        s += "AB出走頭数";
        return s;
    }();
    return p;
}

const std::string kMarker = "AB出走頭数";

void BM_find_text(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(betpilot::find_text(page(), kMarker));
    state.SetBytesProcessed(state.iterations() * page().size());
}

void BM_memmem(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(memmem(page().data(), page().size(), kMarker.data(), kMarker.size()));
    state.SetBytesProcessed(state.iterations() * page().size());
}

void BM_std_search(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(std::search(page().begin(), page().end(), kMarker.begin(), kMarker.end()));
    state.SetBytesProcessed(state.iterations() * page().size());
}

// The plain search extract_between's first step amounts to: its skip marker
// "AB" is two bytes long, for which memmem is slower than for longer ones.
void BM_memmem_skip_marker(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(memmem(page().data(), page().size(), "AB", 2));
    state.SetBytesProcessed(state.iterations() * page().size());
}

void BM_extract_between(benchmark::State& state) {
    for (auto _ : state) {
        int error = 0;
        benchmark::DoNotOptimize(betpilot::extract_between(page(), "AB", 1, "出走", "数", 1, 0, error));
    }
    state.SetBytesProcessed(state.iterations() * page().size());
}

BENCHMARK(BM_find_text);
BENCHMARK(BM_memmem);
BENCHMARK(BM_std_search);
BENCHMARK(BM_memmem_skip_marker);
BENCHMARK(BM_extract_between);

}  // namespace

BENCHMARK_MAIN();
