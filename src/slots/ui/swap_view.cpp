#include "slots/ui/slots_ui.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "base/geometry.h"
#include "base/trace.h"
#include "platform/paths.h"
#include "platform/processes.h"
#include "platform/sound.h"
#include "slots/history.h"
#include "slots/slot_store.h"
#include "slots/swap.h"
#include "slots/ui/history_window.h"
#include "ui/dialog_window.h"
#include "ui/failure_handler.h"
#include "ui/launcher.h"
#include "ui/look.h"

namespace marrowick {

namespace {

QWidget* open_saving_notice(Launcher& l) {
    // The game keeps the keyboard: the notice stays on top but is never
    // activated, takes no focus and has no task-bar entry. A tooltip-type
    // window is one the window system never hands the focus to.
    auto* saving = new QWidget(l.root, Qt::ToolTip | Qt::FramelessWindowHint |
                                           Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    saving->setAttribute(Qt::WA_ShowWithoutActivating);
    saving->setFocusPolicy(Qt::NoFocus);
    saving->setObjectName("saving");
    saving->setWindowTitle("save");
    saving->setFixedSize(600, 150);
    saving->move(l.screen_width - 600, static_cast<int>(std::lround(l.screen_height * 0.8)));

    make_backdrop(saving, "frame_saving", QColor("black"),
                  place_centered(600, 150, 0.5, 0.5, 1.0, 1.0, -25, -25));

    QLabel* label = make_label(saving, "* Saving...", 20, QColor("white"), QColor("black"));
    label->setObjectName("label_saving");
    const QSize size = label->sizeHint();
    label->setGeometry(15, 35 - size.height() / 2, size.width(), size.height());

    saving->show();
    announce(saving);   // the game has the focus: a screen reader learns of it only so
    saving->repaint();  // the copy holds the UI thread: paint the notice before it
    return saving;
}

// The last lines of a program's output, at most `count`.
std::string last_lines(std::string text, int count) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    std::size_t start = text.size();
    for (int i = 0; i < count && start > 0; ++i) {
        const std::size_t newline = text.rfind('\n', start - 1);
        start = newline == std::string::npos ? 0 : newline;
        if (i + 1 < count && newline == std::string::npos) break;
    }
    return start == 0 ? text : text.substr(start + 1);
}

void tell_not_started(Launcher& l, const std::string& why) {
    l.dialogs->information(l.win_menu, "Game not started", QString::fromStdString(why));
}

}  // namespace

bool game_runs_now(Launcher& l) {
    return (l.started_game && l.started_game->running()) || game_running(platform::process_list());
}

bool game_runs_on(Launcher& l, const std::string& slot) {
    std::error_code ec;
    if (!std::filesystem::exists(
            std::filesystem::symlink_status(l.values.save_appdata_local / marker_file_name, ec)))
        return false;
    std::string live;
    try {
        live = read_marker(l.values.save_appdata_local);
    } catch (const std::exception&) {
        return false;
    }
    return live == slot && game_runs_now(l);
}

bool follow_started_game(Launcher& l) {
    if (!l.started_game) return false;
    if (l.started_game->running()) return true;
    // The button follows the watch from here on: under Wine the game may
    // outlive the process that started it.
    const std::unique_ptr<platform::StartedProgram> ended = std::move(l.started_game);
    if (!ended->failed_to_start()) return false;
    const std::string output = last_lines(ended->last_output(), 12);
    const std::string why =
        "UNDERTALE did not start (" + ended->how_it_ended() + ").\n\n" +
        (output.empty() ? std::string("It wrote nothing.") : "What it wrote last:\n" + output);
    trace("the game did not start: " + ended->how_it_ended());
    // After this run, whose timer is armed by then: the box waits on the UI
    // loop, and the refresh goes on meanwhile.
    QTimer::singleShot(0, l.win_menu, guarded(l, [&l, why] { tell_not_started(l, why); }));
    return false;
}

bool game_running(const std::string& process_list) {
    // A whole line: a longer name that merely contains the game's is another program.
    const std::string_view name = platform::game_image_name;
    for (std::size_t at = 0; at <= process_list.size();) {
        std::size_t end = process_list.find('\n', at);
        if (end == std::string::npos) end = process_list.size();
        if (std::string_view(process_list).substr(at, end - at) == name) return true;
        at = end + 1;
    }
    return false;
}

void show_start_button(Launcher& l, bool kills) {
    if (kills && !l.start_button_kills) l.kill_shown_at = l.button_now();
    l.start_button_kills = kills;
    QPushButton* button = l.button_winmenu_start;
    button->setIcon(kills ? l.picture_kill_0 : l.picture_run_0);
    if (kills)
        describe_button(button, "Kill", "End the running game");
    else
        describe_button(button, "Run", "Start the chosen version on the chosen save");
}

void kill_undertale(Launcher& l) {
    // The second press of a double click on Run lands on Kill: ending the
    // game takes a press made once the button has been Kill for a moment.
    if (l.button_now() - l.kill_shown_at < std::chrono::seconds(1)) return;
    if (l.started_game) l.started_game->kill();
    platform::kill_by_image_name(platform::game_image_name);
}

void run_undertale(Launcher& l) {
    // A press while a Run waits on a message box (the event loop runs there)
    // does nothing: one Run starts one game.
    if (l.run_in_progress) return;
    l.run_in_progress = true;
    const struct RunDone {
        bool& flag;
        ~RunDone() { flag = false; }
    } run_done{l.run_in_progress};

    const std::string save_choiced = l.combobox_winmenu_saveslist->currentText().toStdString();
    trace("Dossier LOCAL UNDERTALE: " + l.values.save_appdata_local.string());
    trace("les Save du Launcher se trouve a " + l.values.Launcher_save_dir.string());
    trace("jeux lancer sur la save (" + save_choiced + ")");
    // The button may still show Run for up to one refresh period after a game
    // started: ask the system, so that a running game never gets its live
    // folder swapped under it.
    if (game_runs_now(l)) {
        l.dialogs->information(l.win_menu, "Game running",
                               "UNDERTALE is already running, so no save was swapped in.\n"
                               "Quit the game (or press KILL) before running a save.");
        return;
    }
    if (!slot_exists(l.values.Launcher_save_dir, save_choiced)) {
        l.sound->play(l.home_file("sqek.wav"));
        l.dialogs->information(l.win_menu, "U stupid", "This save don't exist");
        return;
    }
    // The version is checked before anything is swapped: only a folder of the
    // versions folder, and one that holds the game, may be started.
    const std::string version = l.combobox_winmenu_versionslist->currentText().toStdString();
    if (!platform::folder_entry_exists(l.values.Launcher_version_dir, version)) {
        l.sound->play(l.home_file("sqek.wav"));
        l.dialogs->information(l.win_menu, "U stupid", "This version don't exist");
        return;
    }
    const std::filesystem::path game =
        l.values.Launcher_version_dir / platform::path_from_utf8(version) / "UNDERTALE.exe";
    if (std::error_code ec; !std::filesystem::is_regular_file(game, ec)) {
        l.sound->play(l.home_file("sqek.wav"));
        l.dialogs->information(
            l.win_menu, "Game not found",
            QString::fromStdString("The version \"" + version + "\" holds no UNDERTALE.exe (" +
                                   game.string() +
                                   ").\nInstall it again, or choose another version.\n"
                                   "No save was swapped in."));
        return;
    }
    if (const auto problem = platform::start_problem(game)) {
        l.sound->play(l.home_file("sqek.wav"));
        l.dialogs->information(l.win_menu, "Game not started",
                               QString::fromStdString(*problem + "\nNo save was swapped in."));
        return;
    }

    // Progress the game wrote while no launcher watched goes into its own slot first.
    std::string problem;
    recover_live_progress(l.values, l.now(), &problem);
    tell_history_problem(l, problem);
    // What a restore put aside is in the history already: no slot need keep it.
    const std::optional<std::string> kept =
        live_kept_in_history(l.values) ? std::nullopt : keep_unsaved_live(l.values, l.now());
    if (kept)
        l.dialogs->information(
            l.win_menu, "Save kept",
            QString::fromStdString("The live save folder held progress that no slot had.\n"
                                   "It is kept in the new slot \"" +
                                   *kept + "\"."));

    swap_slot_into_live(l.values, save_choiced);
    record_sync(l.values, save_choiced);
    try {
        l.started_game = platform::StartedProgram::start(game);
    } catch (const std::exception& e) {
        // A program the system refuses (a broken file, a lost interpreter):
        // the player's to mend, not a fault of the launcher.
        tell_not_started(l, std::string("UNDERTALE did not start: ") + e.what());
        return;
    }
    // Kill at once, not when the system names the process as the game: under
    // Wine that takes seconds, in which Run would start a second game.
    show_start_button(l, true);
    l.sound->play(l.home_file("start.wav"));
}

void save(Launcher& l) {
    // A game save under way ends in a moment: a few tries catch the finished one.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const CopyBack result = copy_back(l.values, l.now());
        after_copy_back(l, result);
        if (!result.slot || result.saved) return;
    }
    throw std::runtime_error(
        "the live save folder kept changing while it was copied; nothing "
        "was saved, press Save again once the game has stopped writing");
}

void auto_save(Launcher& l) {
    const auto previous = l.values.last_time_save;
    l.values.last_time_save = file0_time(l.values.save_appdata_local);
    QWidget* saving = open_saving_notice(l);
    // The notice goes away after 2500 ms even when the copy fails.
    struct CloseLater {
        QWidget* saving;
        ~CloseLater() {
            QTimer::singleShot(2500, saving, [w = saving] { w->deleteLater(); });
        }
    } close_later{saving};
    const CopyBack result = copy_back(l.values, l.now());
    after_copy_back(l, result);
    if (result.slot && !result.saved) {
        // The game was still writing: the next refresh sees a time it has not
        // acted on and copies the finished save.
        l.values.last_time_save = previous;
        return;
    }
    l.sound->play(l.home_file("save.wav"));
}

}  // namespace marrowick
