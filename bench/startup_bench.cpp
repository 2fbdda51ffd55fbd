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

class NoDialogs final : public marrowick::platform::Dialogs {
  public:
    void information(QWidget*, const QString&, const QString&) override {}
    bool question(QWidget*, const QString&, const QString&) override { return false; }
};

void BM_StartUpToMainWindow(benchmark::State& state) {
    marrowick::bench::BenchHome home;
    NoDialogs dialogs;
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
    // The launcher's trace lines would bury the figures: send them away and keep
    // the report on the original standard output.
    std::fflush(stdout);
    const int report_fd = dup(1);
    const int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, 1);
    std::ofstream report("/dev/fd/" + std::to_string(report_fd));
    benchmark::ConsoleReporter reporter;
    reporter.SetOutputStream(&report);
    reporter.SetErrorStream(&report);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return 0;
}
