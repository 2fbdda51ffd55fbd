// Start-up to the main window shown, offscreen and without network.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>
#include <QApplication>
#include <QWidget>

#include <fstream>

#include "bench_home.h"
#include "online/failure_handler.h"
#include "shell/launcher.h"
#include "shell/startup.h"

namespace {

void BM_StartUpToMainWindow(benchmark::State& state) {
    marrowick::bench::BenchHome home;
    marrowick::bench::NoDialogs dialogs;
    for (auto _ : state) {
        marrowick::Launcher l;
        l.dialogs = &dialogs;
        l.root = new QWidget;
        marrowick::run_guarded(l, [&l] { marrowick::start_up(l); });
        while (!(l.win_menu && l.win_menu->isVisible())) QApplication::processEvents();
        state.PauseTiming();
        delete l.root;
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartUpToMainWindow)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    marrowick::bench::run_benchmarks_quietly();
    return 0;
}
