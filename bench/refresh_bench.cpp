// The refresh with 100, 500 and 2000 extra processes on the machine (sleeping
// children: half of them another user's when run as root): the longest stall
// of the UI thread while they all start at once and the periodic refresh goes
// on, the look at the processes (made on the watch's own thread) against a full
// read of the process list, the UI thread's part of a refresh run, and the
// launcher's idle cost with its main window open (50 slots, 10 versions): the
// processor time of all its threads and the paintings; and how soon a process
// that becomes the game seconds after it started turns RUN into KILL.
//
//   refresh_bench
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "bench_home.h"
#include "gui/kit/failure_handler.h"
#include "gui/kit/launcher.h"
#include "gui/shell/main_window.h"
#include "gui/shell/refresh.h"
#include "gui/shell/startup.h"
#include "gui/slots/slots_state.h"
#include "gui/slots/slots_ui.h"
#include "platform/processes.h"
#include "slots/slot_store.h"

namespace fs = std::filesystem;

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Prepared {
    marrowick::bench::BenchHome home;
    marrowick::bench::NoDialogs dialogs;
    marrowick::Launcher l;

    Prepared() {
        l.dialogs = &dialogs;
        l.root = new QWidget;
        l.values = marrowick::current_launcher_values();
        marrowick::verification(l.values);
        for (int i = 0; i < 50; ++i) {
            const fs::path slot = l.values.Launcher_save_dir / ("slot " + std::to_string(i));
            fs::create_directories(slot);
            std::ofstream(slot / "undertale.ini")
                << "[General]\r\nName=\"Frisk\"\r\nLove=\"1.000000\"\r\nTime=\"3674831.000000\"\r\n"
                   "Kills=\"0.000000\"\r\nRoom=\"68.000000\"\r\n[Flowey]\r\nMet1=\"1.000000\"\r\n";
            marrowick::write_new_marker(slot, "slot " + std::to_string(i));
        }
        for (int i = 0; i < 10; ++i)
            fs::create_directories(l.values.Launcher_version_dir /
                                   ("version " + std::to_string(i)));
        l.values.list_number_to_rooms = marrowick::load_rooms(l.home_file("rooms.json"));
        marrowick::load_images(l);
        l.screen_width = 1280;
        l.screen_height = 800;
        marrowick::start_win_menu(l);
        main_window(l).combobox_winmenu_saveslist->setEditText("slot 7");
    }
    ~Prepared() { delete l.root; }
};

// Sleeping children, as this user or as "nobody".
class Sleepers {
  public:
    ~Sleepers() { shrink(0); }
    void add(int count, bool other_user) {
        // Whole programs, not forks of this one: a fork would share our
        // memory and make every write of ours a copy for a while.
        char sleep[] = "sleep", seconds[] = "1000000", setpriv[] = "setpriv",
             uid[] = "--reuid=65534", gid[] = "--regid=65534", groups[] = "--clear-groups";
        char* own[] = {sleep, seconds, nullptr};
        char* other[] = {setpriv, uid, gid, groups, sleep, seconds, nullptr};
        for (int i = 0; i < count; ++i) {
            pid_t pid = -1;
            if (posix_spawnp(&pid, other_user ? setpriv : sleep, nullptr, nullptr,
                             other_user ? other : own, environ) == 0)
                pids_.push_back(pid);
        }
    }
    // Ends the last ones started until `count` are left.
    void shrink(std::size_t count) {
        while (pids_.size() > count) {
            kill(pids_.back(), SIGKILL);
            waitpid(pids_.back(), nullptr, 0);
            pids_.pop_back();
        }
    }
    std::size_t size() const { return pids_.size(); }

  private:
    std::vector<pid_t> pids_;
};

struct Figures {
    double min, median, max;
};

Figures figures(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

// Microseconds of each of `runs` calls.
std::vector<double> time_runs(int runs, const std::function<void()>& run) {
    std::vector<double> out;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        run();
        out.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    return out;
}

double cpu_seconds() {
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    const auto seconds = [](const timeval& t) {
        return double(t.tv_sec) + double(t.tv_usec) / 1e6;
    };
    return seconds(r.ru_utime) + seconds(r.ru_stime);
}

// This thread's: the UI thread's, when called there.
double ui_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Runs an event loop for `ms`: the periodic refresh goes on meanwhile. Not
// the application's: quitting that would close the main window, and the
// launcher with it.
void run_loop(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The longest time the UI thread did not come back to its event loop, in ms,
// over `ms` of periodic refreshes: a 1 ms timer notes every gap.
double longest_stall(int ms) {
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    auto last = Clock::now();
    double longest = 0;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        longest = std::max(longest, std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
    });
    probe.start();
    last = Clock::now();
    run_loop(ms);
    return longest;
}

// The periodic refresh stopped while this lives: the pending run's timer is
// caught while it waits (not while its look at the processes is out) and
// stopped, then started again.
class RefreshHeld {
  public:
    explicit RefreshHeld(marrowick::Launcher& l) {
        while (!(timer_ = main_window(l).refresh_timer) || !timer_->isActive()) run_loop(5);
        timer_->stop();
    }
    ~RefreshHeld() {
        if (timer_) timer_->start(700);
    }
    RefreshHeld(const RefreshHeld&) = delete;
    RefreshHeld& operator=(const RefreshHeld&) = delete;

  private:
    QPointer<QTimer> timer_;
};

// Counts the paintings of every widget.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

struct Idle {
    double percent;     // of one core
    double ui_percent;  // the UI thread's part of it
    int paints;
};

// The share of one core used over `ms` while the launcher only refreshes, and
// the paintings meanwhile.
Idle idle(int ms) {
    PaintCounter counter;
    qApp->installEventFilter(&counter);
    const double before = cpu_seconds();
    const double ui_before = ui_cpu_seconds();
    const auto start = Clock::now();
    run_loop(ms);
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    qApp->removeEventFilter(&counter);
    return {100.0 * (cpu_seconds() - before) / wall, 100.0 * (ui_cpu_seconds() - ui_before) / wall,
            counter.paints};
}

// Milliseconds from the instant a Wine loader already older than the watch's
// first looks becomes UNDERTALE.exe (by exec, as Wine does) to
// RUN turning into KILL, over `rounds` processes; each is ended afterwards
// and RUN comes back before the next.
std::vector<double> exec_to_kill(marrowick::Launcher& l, int rounds) {
    const fs::path dir = fs::temp_directory_path() / ("refresh-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::copy_file("/bin/sleep", dir / "UNDERTALE.exe", fs::copy_options::overwrite_existing);
    // Named as Wine's loader is while it loads the game.
    fs::copy_file("/bin/sh", dir / "wine64", fs::copy_options::overwrite_existing);
    const std::string loader = (dir / "wine64").string();
    const std::string at = (dir / "at").string();
    const std::string script = "sleep 6; date +%s%N > " + at + ".part && mv " + at + ".part " + at +
                               "; exec " + (dir / "UNDERTALE.exe").string() + " 60";
    std::vector<double> out;
    for (int i = 0; i < rounds; ++i) {
        fs::remove(at);
        const char* argv[] = {"wine64", "-c", script.c_str(), nullptr};
        pid_t pid = 0;
        if (posix_spawn(&pid, loader.c_str(), nullptr, nullptr, const_cast<char**>(argv),
                        environ) != 0)
            break;
        while (!slots_state(l).start_button_kills) run_loop(1);
        const auto seen = std::chrono::system_clock::now();
        long long exec_ns = 0;
        std::ifstream(at) >> exec_ns;
        out.push_back(std::chrono::duration<double, std::milli>(seen.time_since_epoch() -
                                                                std::chrono::nanoseconds(exec_ns))
                          .count());
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        while (slots_state(l).start_button_kills) run_loop(5);
    }
    fs::remove_all(dir);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The figures on standard output, the launcher's trace lines away.
    std::fflush(stdout);
    FILE* out = fdopen(dup(1), "w");
    dup2(open("/dev/null", O_WRONLY | O_CLOEXEC), 1);
    const bool other_user = geteuid() == 0;
    const int machine = [] {
        int n = 0;
        for (const auto& e : fs::directory_iterator("/proc"))
            n += e.path().filename().string().find_first_not_of("0123456789") == std::string::npos;
        return n;
    }();
    std::fprintf(out, "refresh: %d processes before the extra ones; extra ones %s\n", machine,
                 other_user ? "half this user's, half another user's" : "all this user's");

    Prepared p;
    p.l.win_menu->show();
    Sleepers sleepers;
    std::fprintf(out, "%6s  %-34s %10s %10s %10s %8s\n", "extra", "figure", "min", "median", "max",
                 "ratio");
    const auto row = [out](int extra, const char* what, Figures f, const char* unit, double ratio) {
        std::fprintf(out, "%6d  %-34s %8.0f%s %8.0f%s %8.0f%s", extra, what, f.min, unit, f.median,
                     unit, f.max, unit);
        if (ratio > 0) std::fprintf(out, " %7.2fx", ratio);
        std::fprintf(out, "\n");
    };
    // All at once, from another thread, while the UI loop goes on: the
    // refresh runs that follow see them all as new.
    const auto burst_stall = [&](int extra) {
        std::thread burst([&] {
            sleepers.add(extra / (other_user ? 2 : 1), false);
            if (other_user) sleepers.add(extra / 2, true);
        });
        const double stall = longest_stall(3000);
        burst.join();
        return stall;
    };
    for (const int extra : {100, 500, 2000}) {
        // The same burst with the periodic refresh held, first: what starting
        // that many processes alone costs the UI loop on this machine.
        double held_stall = 0;
        {
            const RefreshHeld held(p.l);
            held_stall = burst_stall(extra);
        }
        sleepers.shrink(0);
        run_loop(1000);
        std::fprintf(out, "%6d  %-34s %8.1fms\n", extra, "longest UI stall, as they start",
                     burst_stall(extra));
        std::fprintf(out, "%6d  %-34s %8.1fms\n", extra, "  the same with no refresh running",
                     held_stall);
        // Steady figures: past the time a new process is read at every look,
        // the periodic refresh going on meanwhile.
        run_loop(5500);
        marrowick::platform::GameWatch watch;
        watch.game_running();
        const auto full = figures(
            time_runs(40, [] { marrowick::game_running(marrowick::platform::process_list()); }));
        const auto watched = figures(time_runs(40, [&] { watch.game_running(); }));
        row(extra, "game check: full process list", full, "us", 0);
        row(extra, "game check: watch's look", watched, "us", watched.median / full.median);
        row(extra, "refresh run, UI thread's part",
            figures(time_runs(40, [&] { marrowick::main_update(p.l); })), "us", 0);
        const double stall = longest_stall(3000);
        std::fprintf(out, "%6d  %-34s %8.1fms\n", extra, "longest UI stall over 3 s", stall);
        const auto print_idle = [&](const char* what, const Idle& figure) {
            std::fprintf(out, "%6d  %-34s %8.2f%% of one core (UI thread %.2f%%), %d paintings\n",
                         extra, what, figure.percent, figure.ui_percent, figure.paints);
        };
        print_idle("idle over 7 s", idle(7000));
        row(extra, "Wine loader becomes the game: KILL", figures(exec_to_kill(p.l, 3)), "ms", 0);
        {
            // As while the game is played: another window has the focus, and
            // the chooser's text cursor stops blinking.
            QWidget other;
            other.show();
            other.activateWindow();
            run_loop(200);
            print_idle("  the same, in the background", idle(7000));
        }
        p.l.win_menu->activateWindow();
        sleepers.shrink(0);
    }
    return 0;
}
