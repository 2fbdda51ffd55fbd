// The UI thread during a game's save, with 1 000 and 10 000 snapshots of the
// slot: the longest stretch it works without returning to its loop while an
// auto-save runs (notice, copy-back on the worker, result), against the same
// copy-back and pruning made on the UI thread as before; and the time the
// History window of that slot takes to open and paint. Rounds alternate the
// two ways.
//
//   save_off_ui_bench [rounds]
#include <fcntl.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench_home.h"
#include "gui/kit/launcher.h"
#include "gui/shell/main_window.h"
#include "gui/shell/startup.h"
#include "gui/slots/copy_backs.h"
#include "gui/slots/history_window.h"
#include "gui/slots/slots_ui.h"
#include "platform/sound.h"
#include "slots/history.h"
#include "slots/slot_store.h"
#include "slots/swap.h"
#include "slots/sync_record.h"

namespace fs = std::filesystem;
using namespace marrowick;

namespace {

double ms(qint64 ns) {
    return double(ns) / 1e6;
}

struct Figures {
    double min = 0, median = 0, max = 0;
};
Figures figures(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

// A game's save folder: its two save files, its ini and a few more.
void write_save(const fs::path& folder, int round) {
    fs::create_directories(folder);
    std::ofstream(folder / "file0") << "Frisk\n" << round << "\n" << std::string(12000, 'x');
    std::ofstream(folder / "file9") << "Frisk\n" << round << "\n" << std::string(12000, 'y');
    std::ofstream(folder / "undertale.ini")
        << "[General]\r\nName=\"Frisk\"\r\nLove=\"" << (round % 20 + 1)
        << ".000000\"\r\nRoom=\"68.000000\"\r\n";
    std::ofstream(folder / "config.ini") << "[General]\r\nLanguage=\"en\"\r\n";
}

class Silence final : public platform::Sound {
  public:
    void play(const std::filesystem::path&) override {}
};

struct Prepared {
    bench::BenchHome home;
    bench::NoDialogs dialogs;
    Silence sound;
    Launcher l;

    explicit Prepared(int snapshots) {
        l.dialogs = &dialogs;
        l.sound = &sound;
        l.root = new QWidget;
        // The worker's copy, which the launcher keeps switched off for now.
        part_state<CopyBacks>(l).on_worker = true;
        l.values = current_launcher_values();
        verification(l.values);
        l.values.live_quiet_time = std::chrono::milliseconds(0);
        const fs::path slot = l.values.Launcher_save_dir / "A";
        write_save(slot, 0);
        write_new_marker(slot, "A");
        // Kept in the last hours, so that the retention keeps every one.
        const fs::path history = history_root(l.values) / "A";
        const auto now = std::chrono::system_clock::now();
        for (int k = 0; k < snapshots; ++k) {
            const fs::path kept = history / time_name(now - std::chrono::seconds(snapshots - k));
            fs::create_directories(kept);
            for (const auto& e : fs::directory_iterator(slot))
                fs::create_hard_link(e.path(), kept / e.path().filename());
        }
        l.values.list_number_to_rooms = load_rooms(l.home_file("rooms.json"));
        load_images(l);
        l.screen_width = 1280;
        l.screen_height = 800;
        start_win_menu(l);
        main_window(l).combobox_winmenu_saveslist->setEditText("A");
        l.win_menu->show();
        swap_slot_into_live(l.values, "A");
        record_sync(l.values, "A");
        l.values.last_time_save = file0_time(l.values.save_appdata_local);
    }
    void game_saves(int round) {
        write_save(l.values.save_appdata_local, round);
        const fs::path file0 = l.values.save_appdata_local / "file0";
        fs::last_write_time(file0, fs::last_write_time(file0) + std::chrono::seconds(round));
    }
};

// The longest stretch the UI thread works between two waits of its loop.
class LongestStretch {
  public:
    LongestStretch() {
        auto* d = QAbstractEventDispatcher::instance();
        QObject::connect(d, &QAbstractEventDispatcher::awake, &context_, [this] {
            if (!running_) since_.start(), running_ = true;
        });
        QObject::connect(d, &QAbstractEventDispatcher::aboutToBlock, &context_, [this] {
            if (running_) longest_ = std::max(longest_, since_.nsecsElapsed());
            running_ = false;
        });
    }
    qint64 longest() const { return longest_; }

  private:
    QObject context_;
    QElapsedTimer since_;
    bool running_ = false;
    qint64 longest_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::fflush(stdout);
    FILE* out = fdopen(dup(1), "w");
    dup2(open("/dev/null", O_WRONLY | O_CLOEXEC), 1);
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 15;
    std::fprintf(out, "%9s  %-44s %9s %9s %9s\n", "snapshots", "figure (ms)", "min", "median",
                 "max");
    for (const int snapshots : {1000, 10000}) {
        Prepared p(snapshots);
        std::vector<double> before, now, open;
        int round = 0;
        for (int r = 0; r < rounds; ++r) {
            // As before: the copy-back and its pruning on the UI thread.
            p.game_saves(++round);
            QElapsedTimer t;
            t.start();
            const CopyBack result = copy_back(p.l.values, p.l.now());
            prune_history(p.l.values, "A", retention_of(p.l.settings), p.l.now());
            before.push_back(ms(t.nsecsElapsed()));
            p.l.values.last_time_save = file0_time(p.l.values.save_appdata_local);
            (void)result;

            // Now: the auto-save, the UI thread's longest stretch meanwhile.
            p.game_saves(++round);
            {
                LongestStretch stretch;
                QElapsedTimer inside;
                inside.start();
                auto_save(p.l);
                qint64 longest = inside.nsecsElapsed();
                while (!copy_backs_idle(p.l))
                    QApplication::processEvents(QEventLoop::WaitForMoreEvents);
                QApplication::processEvents();
                longest = std::max(longest, stretch.longest());
                now.push_back(ms(longest));
            }

            // The History window, opened and painted, then closed.
            QElapsedTimer t2;
            t2.start();
            open_history(p.l);
            QApplication::processEvents();
            open.push_back(ms(t2.nsecsElapsed()));
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == "win_history") w->close(), w->deleteLater();
            QApplication::processEvents();
        }
        const auto row = [&](const char* what, const std::vector<double>& v) {
            const Figures f = figures(v);
            std::fprintf(out, "%9d  %-44s %9.2f %9.2f %9.2f\n", snapshots, what, f.min, f.median,
                         f.max);
        };
        row("UI thread per save, copy-back on it (before)", before);
        row("UI thread per save, longest stretch (now)", now);
        row("History window open and painted", open);
        std::fflush(out);
    }
    return 0;
}
