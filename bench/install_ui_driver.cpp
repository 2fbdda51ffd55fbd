// A whole install through the New version dialog, on the display the program
// is given (a real X server in bench/compare.sh), with the UI loop watched:
// prints the longest time between two turns of the loop, in milliseconds, on
// standard output, and what took longest on standard error.
//
//   install_ui_driver BASE CA   release v1.08 of owner/versions from BASE
#include <fcntl.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QMetaEnum>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "bench_home.h"
#include "gui/gameversions/download_window.h"
#include "gui/gameversions/versions_state.h"
#include "gui/gameversions/versions_ui.h"
#include "gui/kit/launcher.h"
#include "gui/shell/main_window.h"
#include "gui/shell/startup.h"

namespace fs = std::filesystem;

namespace {

marrowick::Settings release_settings(const std::string& base, const std::string& ca) {
    marrowick::Settings settings;
    settings.web_base_url = base;
    settings.download_repository = "owner/versions";
    settings.ca_file = ca;
    return settings;
}

// Times every event the UI thread handles, to name the longest one.
class TimedApplication final : public QApplication {
  public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        // Named beforehand: the event may delete its receiver.
        const char* class_name = receiver ? receiver->metaObject()->className() : "nothing";
        const QString object_name = receiver ? receiver->objectName() : QString();
        const QEvent::Type type = event->type();
        QElapsedTimer took;
        took.start();
        const qint64 cpu_start = thread_cpu_ns();
        const bool done = QApplication::notify(receiver, event);
        const qint64 ns = took.nsecsElapsed();
        const qint64 cpu = thread_cpu_ns() - cpu_start;
        if (ns > longest_ns) {
            longest_ns = ns;
            longest_cpu_ns = cpu;
            longest_type = type;
            longest_receiver = QString("%1 \"%2\"").arg(class_name, object_name);
        }
        if (cpu > longest_work_ns) {
            longest_work_ns = cpu;
            longest_work_type = type;
            longest_work_receiver = QString("%1 \"%2\"").arg(class_name, object_name);
        }
        return done;
    }
    // Wall time, which counts the time the thread waited for a core, and
    // the thread's own processor time.
    qint64 longest_ns = 0;
    qint64 longest_cpu_ns = 0;
    QEvent::Type longest_type = QEvent::None;
    QString longest_receiver;
    qint64 longest_work_ns = 0;
    QEvent::Type longest_work_type = QEvent::None;
    QString longest_work_receiver;

  private:
    static qint64 thread_cpu_ns() {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
    }
};

int install_ui(int argc, char** argv, const std::string& base, const std::string& ca, int out) {
    // The New version dialog's sound is not what is measured.
    setenv("ALSA_CONFIG_PATH", MARROWICK_SOURCE_DIR "/tests/support/asound-null.conf", 0);
    TimedApplication app(argc, argv);
    marrowick::bench::BenchHome home;
    marrowick::bench::NoDialogs dialogs;
    marrowick::Launcher l;
    marrowick::platform::SystemSound sound;
    l.dialogs = &dialogs;
    l.sound = &sound;
    l.root = new QWidget;
    l.values = marrowick::current_launcher_values();
    l.settings = release_settings(base, ca);
    l.screen_width = 1280;
    l.screen_height = 800;
    marrowick::verification(l.values);
    marrowick::load_images(l);
    marrowick::start_win_menu(l);
    marrowick::new_version(l);
    auto* dialog = l.root->findChild<QWidget*>("win_newversion");
    dialog->findChild<QLineEdit*>("entry_win_newversion_nameversion")->setText("Bench");
    // Everything on screen and settled before the install starts.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 300) QApplication::processEvents(QEventLoop::AllEvents, 50);
    app.longest_ns = 0;
    app.longest_work_ns = 0;

    // A 1 ms timer notes the longest time between two turns of the loop.
    QEventLoop loop;
    QElapsedTimer since;
    QElapsedTimer whole;
    qint64 stall = 0;
    QTimer watch;
    watch.setInterval(1);
    watch.setTimerType(Qt::PreciseTimer);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        stall = std::max(stall, since.nsecsElapsed());
        since.restart();
        if (!versions_state(l).install_running->load()) loop.quit();
    });
    whole.start();
    since.start();
    watch.start();
    dialog->findChild<QPushButton*>("button_win_newversion_continue")->click();
    loop.exec();
    // The main window's refresh after the install, seen by the watch too.
    QElapsedTimer tail;
    tail.start();
    while (tail.elapsed() < 200) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        stall = std::max(stall, since.nsecsElapsed());
        since.restart();
    }
    const bool installed = fs::exists(l.values.Launcher_version_dir / "Bench/UNDERTALE.exe");
    const auto type_name = [](QEvent::Type type) {
        const char* name = QMetaEnum::fromType<QEvent::Type>().valueToKey(type);
        return name ? name : "?";
    };
    std::fprintf(stderr, "install through the dialog: %.0f ms, longest stall %.1f ms\n",
                 double(whole.nsecsElapsed()) / 1e6, double(stall) / 1e6);
    std::fprintf(stderr, "longest event: %.1f ms (%.1f ms on the processor), %s to %s\n",
                 double(app.longest_ns) / 1e6, double(app.longest_cpu_ns) / 1e6,
                 type_name(app.longest_type), qPrintable(app.longest_receiver));
    std::fprintf(stderr, "most processor time in one event: %.1f ms, %s to %s\n",
                 double(app.longest_work_ns) / 1e6, type_name(app.longest_work_type),
                 qPrintable(app.longest_work_receiver));
    ::dprintf(out, "%.3f\n", double(stall) / 1e6);
    delete l.root;
    return installed ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: install_ui_driver BASE_URL CA_FILE\n");
        return 2;
    }
    const std::string base = argv[1];
    const std::string ca = argv[2];
    // The launcher's trace lines are no part of the figures.
    std::fflush(stdout);
    const int out = ::dup(1);
    const int null_fd = ::open("/dev/null", O_WRONLY);
    ::dup2(null_fd, 1);
    int status = 1;
    try {
        status = install_ui(argc, argv, base, ca, out);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "install_ui_driver: %s\n", e.what());
    }
    std::fflush(stdout);
    ::dup2(out, 1);
    return status;
}
