// The copy-back against a game held up while it saves, on a busy machine: a
// stand-in game (a child process) saves over and over, pausing inside each of
// its two files and between them (0, 20, 50 and 200 ms), while the launcher's own copy-back runs as
// the refresh runs it (the new "file0" time, the put-off while the live folder
// is not still, the copy with its snapshot). Every state committed to the slot
// is checked: a file cut short (torn) or the two files of different saves
// (mixed). Also the added latency, from the end of a game save to the slot
// holding it. Both cores are kept busy by spinning processes meanwhile.
//
//   still_bench [saves per pause] [refresh period ms] [gap between saves ms] [quiet time ms]
//
// Figures go to standard error; the launcher's traces are dropped.
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "launcher/launcher_values.h"
#include "platform/system.h"
#include "slots/slot_store.h"
#include "slots/swap.h"

namespace fs = std::filesystem;
using namespace marrowick;

namespace {

volatile unsigned long spin_sink;

std::int64_t now_ns() {
    timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void sleep_ms(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Each file of save n starts and ends with n: a file cut short, or two files
// of different saves, shows.
std::string file0_of(int n) {
    return "Frisk\n" + std::to_string(n) + "\n" + std::string(3000, '.') + "\nend " +
           std::to_string(n) + "\n";
}
std::string ini_of(int n) {
    return "[General]\r\nName=\"Frisk\"\r\nSave=\"" + std::to_string(n) + "\"\r\n;" +
           std::string(1000, '.') + "\r\nEnd=\"" + std::to_string(n) + "\"\r\n";
}

// The save a file holds, or -1 when it is not whole.
int whole_save(const std::string& text, bool ini) {
    const std::size_t first = ini ? text.find("Save=\"") : text.find('\n');
    if (first == std::string::npos) return -1;
    const int n = std::atoi(text.c_str() + first + (ini ? 6 : 1));
    return text == (ini ? ini_of(n) : file0_of(n)) ? n : -1;
}

std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Writes `text` in two halves with `pause` between them, the file open all along.
void write_held_up(const fs::path& p, const std::string& text, int pause) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text.substr(0, text.size() / 2) << std::flush;
    sleep_ms(pause);
    out << text.substr(text.size() / 2) << std::flush;
}

// The stand-in game: saves `count` times, then ends. Each save's end time goes
// to `log`, one line "n ns".
[[noreturn]] void game(const fs::path& live, const fs::path& log, int first, int count, int pause,
                       int gap) {
    std::ofstream out(log, std::ios::app);
    for (int n = first; n < first + count; ++n) {
        write_held_up(live / "file0", file0_of(n), pause);
        // How long the pause between the files really is on this machine.
        const std::int64_t file0_done = now_ns();
        sleep_ms(pause);
        const std::int64_t between = now_ns() - file0_done;
        write_held_up(live / "undertale.ini", ini_of(n), pause);
        out << n << ' ' << now_ns() << ' ' << between << '\n' << std::flush;
        sleep_ms(gap);
    }
    _exit(0);
}

struct Figures {
    int committed = 0;
    int torn = 0;
    int mixed = 0;
    int put_off = 0;
    std::vector<double> latency_ms;
    double longest_between_ms = 0;
};

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size())))];
}

Figures run(const LauncherValues& values, const fs::path& side, int first, int count, int pause,
            int gap, int period) {
    const fs::path log = side / ("log-" + std::to_string(pause));
    const pid_t child = fork();
    if (child == 0) game(values.save_appdata_local, log, first, count, pause, gap);

    Figures f;
    LauncherValues v = values;
    std::map<int, std::int64_t> committed_at;
    for (;;) {
        const bool ended = waitpid(child, nullptr, WNOHANG) == child;
        // As the refresh runs the auto-save.
        const auto file0 = file0_time(v.save_appdata_local);
        if (file0 && file0 != v.last_time_save) {
            if (live_still_in(v).count() > 0) {
                ++f.put_off;
            } else {
                const auto previous = v.last_time_save;
                v.last_time_save = file0;
                const CopyBack r = copy_back(v, std::chrono::system_clock::now());
                if (!r.saved) {
                    v.last_time_save = previous;
                    ++f.put_off;
                } else {
                    const std::int64_t at = now_ns();
                    const fs::path slot = slot_folder(v, "A");
                    const int a = whole_save(read(slot / "file0"), false);
                    const int b = whole_save(read(slot / "undertale.ini"), true);
                    ++f.committed;
                    if (a < 0 || b < 0)
                        ++f.torn;
                    else if (a != b)
                        ++f.mixed;
                    else if (!committed_at.count(a))
                        committed_at[a] = at;
                }
            }
        }
        if (ended && live_still_in(v).count() == 0 && file0 == v.last_time_save) break;
        sleep_ms(period);
    }
    std::ifstream in(log);
    int n;
    std::int64_t done, between;
    while (in >> n >> done >> between) {
        f.longest_between_ms = std::max(f.longest_between_ms, double(between) / 1e6);
        if (committed_at.count(n)) f.latency_ms.push_back(double(committed_at[n] - done) / 1e6);
    }
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    const int saves = argc > 1 ? std::atoi(argv[1]) : 100;
    const int period = argc > 2 ? std::atoi(argv[2]) : 700;
    const int gap = argc > 3 ? std::atoi(argv[3]) : 1000;
    const int quiet = argc > 4 ? std::atoi(argv[4]) : -1;

    char pattern[] = "/tmp/still-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const fs::path root = pattern;
    LauncherValues v =
        make_launcher_values((root / "drive").string(), root / "home", platform::login_name());
    if (quiet >= 0) v.live_quiet_time = std::chrono::milliseconds(quiet);
    fs::create_directories(v.save_appdata_local);
    fs::create_directories(slot_folder(v, "A"));
    for (const fs::path& f : {v.save_appdata_local, slot_folder(v, "A")}) {
        std::ofstream(f / "file0", std::ios::binary) << file0_of(0);
        std::ofstream(f / "undertale.ini", std::ios::binary) << ini_of(0);
        write_new_marker(f, "A");
    }
    v.last_time_save = file0_time(v.save_appdata_local);
    fs::create_directories(root / "side");

    // Busy machine: one spinning process per processor.
    std::vector<pid_t> spinners;
    for (unsigned i = 0; i < std::max(2u, std::thread::hardware_concurrency()); ++i) {
        const pid_t p = fork();
        if (p == 0)
            for (unsigned long k = 0;; ++k) spin_sink = k;
        spinners.push_back(p);
    }

    // The traces go nowhere: only the figures are wanted.
    std::fflush(stdout);
    if (!std::freopen("/dev/null", "w", stdout)) return 1;

    std::fprintf(stderr,
                 "%d saves per pause, %d ms between saves, refresh every %d ms, quiet time %lld "
                 "ms, %zu spinning processes\n",
                 saves, gap, period, static_cast<long long>(v.live_quiet_time.count()),
                 spinners.size());
    std::fprintf(stderr, "%8s %10s %6s %6s %8s %14s %14s %16s\n", "pause ms", "committed", "torn",
                 "mixed", "put off", "latency median", "latency p90", "longest between");
    int first = 1;
    for (const int pause : {0, 20, 50, 200}) {
        const Figures f = run(v, root / "side", first, saves, pause, gap, period);
        first += saves;
        v.last_time_save = file0_time(v.save_appdata_local);
        std::fprintf(stderr, "%8d %10d %6d %6d %8d %11.0f ms %11.0f ms %13.1f ms\n", pause,
                     f.committed, f.torn, f.mixed, f.put_off, median(f.latency_ms),
                     percentile(f.latency_ms, 0.9), f.longest_between_ms);
    }
    for (const pid_t p : spinners) kill(p, SIGKILL);
    for (const pid_t p : spinners) waitpid(p, nullptr, 0);
    fs::remove_all(root);
    return 0;
}
