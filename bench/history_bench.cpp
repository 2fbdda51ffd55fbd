// What the save history costs: a copy-back of a realistic save folder with and
// without its snapshot and the pruning the launcher does after it, the
// snapshot step alone, pruning, and the disk that 1 000 snapshots take.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <thread>

#include "base/trace.h"
#include "launcher/launcher_values.h"
#include "platform/files.h"
#include "slots/history.h"
#include "slots/slot_store.h"
#include "slots/swap.h"
#include "slots/sync_record.h"
#include "slots/tree_copy.h"

namespace fs = std::filesystem;
using namespace marrowick;

namespace {

struct Scratch {
    fs::path root;
    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "marrowick-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        root = pattern;
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

void write(const fs::path& file, std::size_t size, char fill) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << std::string(size, fill);
}

// A save folder as the game leaves it: three save files of a few kilobytes,
// its settings, the system files, the marker.
LauncherValues realistic_home(const Scratch& s) {
    const LauncherValues v =
        make_launcher_values((s.root / "drive").string(), s.root / "home", "player");
    fs::create_directories(v.Launcher_save_dir);
    write(v.save_appdata_local / "file0", 7800, 'a');
    write(v.save_appdata_local / "file8", 7800, 'a');
    write(v.save_appdata_local / "file9", 7800, 'a');
    write(v.save_appdata_local / "undertale.ini", 1400, 'a');
    write(v.save_appdata_local / "config.ini", 180, 'c');
    write(v.save_appdata_local / "system_information_962", 60, 's');
    write(v.save_appdata_local / "system_information_963", 60, 's');
    write_new_marker(v.save_appdata_local, "A");
    copy_back(v);
    return v;
}

// One game save: the files the game rewrites at each save point.
void game_saves(const LauncherValues& v, int round) {
    const char fill = static_cast<char>('a' + round % 26);
    write(v.save_appdata_local / "file0", 7800, fill);
    write(v.save_appdata_local / "file9", 7800, fill);
    write(v.save_appdata_local / "undertale.ini", 1400, fill);
    // The refresh sees a save some time after it was written, not in the same clock tick.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

void copy_back_without_history(benchmark::State& state) {
    Scratch s;
    const LauncherValues v = realistic_home(s);
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        game_saves(v, ++round);
        state.ResumeTiming();
        copy_back(v);
    }
}
BENCHMARK(copy_back_without_history)->Unit(benchmark::kMicrosecond)->Iterations(200);

// As the launcher does after each save: the copy-back with its snapshot, then
// the pruning.
void copy_back_with_snapshot_and_pruning(benchmark::State& state) {
    Scratch s;
    const LauncherValues v = realistic_home(s);
    int round = 0;
    auto now = std::chrono::system_clock::now();
    for (auto _ : state) {
        state.PauseTiming();
        game_saves(v, ++round);
        now += std::chrono::seconds(30);
        state.ResumeTiming();
        const CopyBack r = copy_back(v, now);
        if (r.slot && r.snapshot) prune_history(v, *r.slot, {}, now);
    }
}
BENCHMARK(copy_back_with_snapshot_and_pruning)->Unit(benchmark::kMicrosecond)->Iterations(200);

// The snapshot's own steps: the former slot moved into the history and the
// sync recorded.
void snapshot_step_alone(benchmark::State& state) {
    Scratch s;
    const LauncherValues v = realistic_home(s);
    auto now = std::chrono::system_clock::now();
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path old = v.Launcher_save_dir / platform::temporary_name("old");
        tree_copy(v.Launcher_save_dir / "A", old, {.link_files = true});
        now += std::chrono::seconds(30);
        state.ResumeTiming();
        keep_snapshot(v, "A", old, now);
        record_sync(v, "A");
    }
}
BENCHMARK(snapshot_step_alone)->Unit(benchmark::kMicrosecond)->Iterations(500);

// Pruning after a save, with a day of snapshots (one every 3 minutes) kept.
void prune_a_day_of_snapshots(benchmark::State& state) {
    Scratch s;
    const LauncherValues v = realistic_home(s);
    auto now = std::chrono::system_clock::now();
    for (int i = 0; i < 480; ++i) {
        const fs::path old = v.Launcher_save_dir / platform::temporary_name("old");
        tree_copy(v.Launcher_save_dir / "A", old, {.link_files = true});
        keep_snapshot(v, "A", old, now - std::chrono::minutes(3 * i));
    }
    for (auto _ : state) benchmark::DoNotOptimize(prune_history(v, "A", {}, now));
}
BENCHMARK(prune_a_day_of_snapshots)->Unit(benchmark::kMicrosecond);

// Bytes of disk under `root`, each file counted once however many links it has.
std::uint64_t disk_used(const fs::path& root) {
    std::set<std::pair<dev_t, ino_t>> seen;
    std::uint64_t bytes = 0;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        struct stat st;
        if (::lstat(e.path().c_str(), &st) != 0 || !seen.insert({st.st_dev, st.st_ino}).second)
            continue;
        bytes += std::uint64_t(st.st_blocks) * 512;
    }
    return bytes;
}

void thousand_snapshots() {
    Scratch s;
    const LauncherValues v = realistic_home(s);
    auto now = std::chrono::system_clock::now();
    for (int round = 1; round <= 1000; ++round) {
        const char fill = static_cast<char>('a' + round % 26);
        write(v.save_appdata_local / "file0", 7800, fill);
        write(v.save_appdata_local / "file9", 7800, fill);
        write(v.save_appdata_local / "undertale.ini", 1400, fill);
        now += std::chrono::seconds(30);
        // Each save a new content: the copy-back must see it even in one clock tick.
        const CopyBack r = copy_back(v, now);
        if (r.slot && r.snapshot) prune_history(v, *r.slot, {}, now);
        if (!r.saved) --round;
    }
    const std::size_t count = list_snapshots(v, "A").size();
    const double slot = double(disk_used(v.Launcher_save_dir / "A"));
    const double history = double(disk_used(history_root(v)));
    std::fprintf(stderr,
                 "\n1000 saves of a realistic save folder: %zu snapshots; the slot takes %.1f KiB, "
                 "its history %.1f MiB more (%.1f KiB a snapshot; a full copy would be %.1f KiB)\n",
                 count, slot / 1024.0, history / (1024.0 * 1024.0),
                 history / 1024.0 / double(count), slot / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
    // The launcher's trace lines would drown the figures.
    std::FILE* quiet = std::freopen("/dev/null", "w", stdout);
    (void)quiet;
    benchmark::Initialize(&argc, argv);
    // Figures to standard error, the one stream left open.
    benchmark::ConsoleReporter reporter;
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    thousand_snapshots();
    return 0;
}
