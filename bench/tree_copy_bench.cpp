// Tree copy on a realistic save folder (the copy-back the refresh runs at every
// game save) and on a 200 MB tree, beside `cp -a` on the same tree.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "bench_home.h"
#include "slots/launcher_values.h"
#include "slots/slot_store.h"
#include "slots/swap.h"
#include "slots/tree_copy.h"

namespace fs = std::filesystem;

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

void write(const fs::path& file, size_t size, char fill) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    const std::string block(1 << 16, fill);
    for (size_t done = 0; done < size; done += block.size())
        out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), size - done)));
}

void save_folder_copy(benchmark::State& state) {
    Scratch s;
    const fs::path live = s.root / "live";
    const char* names[] = {"file0",
                           "file9",
                           "file8",
                           "undertale.ini",
                           "config.ini",
                           "Marrowick.ini",
                           "system_information_962",
                           "system_information_963",
                           "file1",
                           "file2"};
    for (const char* name : names) write(live / name, 1200, 'x');
    const fs::path slot = s.root / "slot";
    // After the first round every file replaces an older one, as in a real copy-back.
    for (auto _ : state) marrowick::tree_copy(live, slot);
}
BENCHMARK(save_folder_copy)->Unit(benchmark::kMicrosecond);

// The whole copy-back of a game save: live folder with its marker into its slot,
// every file new since the last round, as after a real game save.
void save_folder_copy_back(benchmark::State& state) {
    Scratch s;
    const marrowick::LauncherValues v =
        marrowick::make_launcher_values((s.root / "drive").string(), s.root / "home", "player");
    fs::create_directories(v.Launcher_save_dir);
    const char* names[] = {"file0",
                           "file9",
                           "file8",
                           "undertale.ini",
                           "config.ini",
                           "system_information_962",
                           "system_information_963",
                           "file1",
                           "file2"};
    int round = 0;
    for (const char* name : names) write(v.save_appdata_local / name, 1200, 'x');
    marrowick::write_new_marker(v.save_appdata_local, "A");
    for (auto _ : state) {
        state.PauseTiming();
        write(v.save_appdata_local / "file0", 1200, static_cast<char>('a' + round++ % 26));
        // The refresh sees a game save some time after it was written, not in
        // the same clock tick.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        state.ResumeTiming();
        marrowick::copy_back(v);
    }
}
BENCHMARK(save_folder_copy_back)->Unit(benchmark::kMicrosecond);

// Appending sidesteps a false -Wrestrict from g++ 12 on "literal" + std::string.
std::string numbered(const char* prefix, int i) {
    std::string name = prefix;
    name += std::to_string(i);
    return name;
}

// 4 files of 40 MB and 200 of 200 KB in 10 folders, made once for both runs.
const fs::path& large_tree() {
    static Scratch s;
    static const fs::path src = [] {
        const fs::path p = s.root / "src";
        for (int i = 0; i < 4; ++i) write(p / numbered("big", i), 40 << 20, 'a' + i);
        for (int i = 0; i < 200; ++i) {
            write(p / numbered("sub", i % 10) / numbered("f", i), 200 << 10, 'z');
        }
        return p;
    }();
    return src;
}

template <class Copy>
void copy_large_tree(benchmark::State& state, Copy copy) {
    const fs::path& src = large_tree();
    const fs::path dst = src.parent_path() / "dst";
    for (auto _ : state) {
        copy(src, dst);
        state.PauseTiming();
        fs::remove_all(dst);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * (4 * (40 << 20) + 200 * (200 << 10)));
}

void large_tree_copy(benchmark::State& state) {
    copy_large_tree(
        state, [](const fs::path& from, const fs::path& to) { marrowick::tree_copy(from, to); });
}
BENCHMARK(large_tree_copy)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The same, flushed to disk as the swap and the copy-back do before publishing.
void large_tree_copy_flushed(benchmark::State& state) {
    copy_large_tree(state, [](const fs::path& from, const fs::path& to) {
        marrowick::tree_copy(from, to, {.flush = true});
    });
}
BENCHMARK(large_tree_copy_flushed)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void large_tree_cp_a(benchmark::State& state) {
    copy_large_tree(state, [](const fs::path& from, const fs::path& to) {
        const std::string command = "cp -a '" + from.string() + "' '" + to.string() + "'";
        if (std::system(command.c_str()) != 0) throw std::runtime_error(command + " failed");
    });
}
BENCHMARK(large_tree_cp_a)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The copy-back traces its steps; keep them out of the figures.
    marrowick::bench::run_benchmarks_quietly();
    return 0;
}
