// One refresh run with 50 slots and 10 versions, and the launcher's idle cost
// with its main window open.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <fstream>

#include "bench_home.h"
#include "shell/main_window.h"
#include "shell/refresh.h"
#include "shell/startup.h"
#include "slots/slot_store.h"
#include "ui/failure_handler.h"
#include "ui/launcher.h"

namespace fs = std::filesystem;

namespace {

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
        l.combobox_winmenu_saveslist->setEditText("slot 7");
    }
    ~Prepared() { delete l.root; }
};

void BM_RefreshRun(benchmark::State& state) {
    Prepared p;
    for (auto _ : state) marrowick::main_update(p.l);
}
BENCHMARK(BM_RefreshRun)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Prints the share of one core the launcher uses while it only refreshes.
void idle_cost() {
    Prepared p;
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    QElapsedTimer clock;
    clock.start();
    QTimer::singleShot(10000, [] { QApplication::quit(); });
    QApplication::exec();
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    const double cpu = seconds(after.ru_utime) - seconds(before.ru_utime) +
                       seconds(after.ru_stime) - seconds(before.ru_stime);
    std::fprintf(stderr, "idle with the main window over %.1f s: %.2f %% of one core\n",
                 clock.elapsed() / 1000.0, 100.0 * cpu / (clock.elapsed() / 1000.0));
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    marrowick::bench::run_benchmarks_quietly();
    idle_cost();
    return 0;
}
