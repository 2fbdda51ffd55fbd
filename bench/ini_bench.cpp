// Reading INI documents of growing size (the cost must grow linearly), and the
// summary of a slot with a 1 MB "undertale.ini", read every time or once.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "bench_home.h"
#include "slots/ini.h"
#include "slots/summary.h"

namespace fs = std::filesystem;

namespace {

// `keys` keys in one section: the shape where a naive repeat check costs most.
std::string one_section(std::int64_t keys) {
    std::string text = "[General]\r\n";
    for (std::int64_t k = 0; k < keys; ++k)
        text += "Key" + std::to_string(k) + "=\"" + std::to_string(k) + ".000000\"\r\n";
    return text;
}

void BM_ParseIni(benchmark::State& state) {
    const std::string text = one_section(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(marrowick::parse_ini(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.SetComplexityN(static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ParseIni)
    ->RangeMultiplier(4)
    ->Range(1 << 10, 1 << 18)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

struct LargeSlot {
    marrowick::bench::BenchHome home;
    fs::path saves = home.home() / "saves";
    nlohmann::json rooms = nlohmann::json::object();
    LargeSlot() {
        fs::create_directories(saves / "big");
        std::ofstream(saves / "big" / "undertale.ini", std::ios::binary)
            << "[General]\r\nName=\"Frisk\"\r\nLove=\"1.000000\"\r\nRoom=\"68.000000\"\r\n"
            << one_section(50'000).substr(11);
    }
};

// What each refresh pays for the summary when the file has not changed.
void BM_SummaryOfALargeSlot(benchmark::State& state) {
    LargeSlot slot;
    const bool cached = state.range(0) != 0;
    marrowick::SummaryCache cache(std::chrono::milliseconds(0));
    for (auto _ : state) {
        if (cached)
            benchmark::DoNotOptimize(cache.summarize(slot.saves, "big", slot.rooms));
        else
            benchmark::DoNotOptimize(marrowick::summarize_slot(slot.saves, "big", slot.rooms));
    }
    state.SetLabel(cached ? "read once per change" : "read every time");
}
BENCHMARK(BM_SummaryOfALargeSlot)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    marrowick::bench::run_benchmarks_quietly();
    return 0;
}
