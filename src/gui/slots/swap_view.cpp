#include "gui/slots/slots_ui.h"

#include <QComboBox>
#include <QLabel>
#include <QPointer>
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
#include "gui/kit/dialog_window.h"
#include "gui/kit/failure_handler.h"
#include "gui/kit/launcher.h"
#include "gui/kit/look.h"
#include "gui/slots/copy_backs.h"
#include "gui/slots/history_window.h"
#include "gui/slots/slots_state.h"
#include "platform/paths.h"
#include "platform/processes.h"
#include "platform/sound.h"
#include "slots/home_id.h"
#include "slots/live_recovery.h"
#include "slots/slot_store.h"
#include "slots/swap.h"
#include "slots/sync_record.h"

namespace marrowick {

namespace {

QWidget* open_saving_notice(Launcher& l) {
    // The game keeps the keyboard: the notice stays on top but is never
    // activated, takes no focus and has no task-bar entry. A tooltip-type
    // window is one the window system never hands the focus to.
    auto* saving = new QWidget(l.root, Qt::ToolTip | Qt::FramelessWindowHint |
                                           Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    // Before anything a screen reader hears of, such as its title.
    set_window_role(saving, WindowRole::alert);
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

    announce(saving);   // the game has the focus: a screen reader learns of it only so
    saving->repaint();  // paint it before the copy-back's disk work competes with it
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

// How long Save and Run wait, on short timers, for a game writing its save.
constexpr std::chrono::seconds still_patience{5};

// While the live folder is not yet still enough to copy and `deadline` is
// ahead, arms a timer that calls `again` when it may be, and returns true.
// The UI thread never sleeps meanwhile.
template <class F>
bool put_off_until_still(Launcher& l, std::chrono::steady_clock::time_point deadline, F again) {
    const std::chrono::nanoseconds wait = live_still_in(l.values);
    if (wait.count() == 0 || std::chrono::steady_clock::now() >= deadline) return false;
    QTimer::singleShot(std::chrono::ceil<std::chrono::milliseconds>(wait), l.win_menu,
                       guarded(l, std::move(again)));
    return true;
}

void run_by(Launcher& l, std::chrono::steady_clock::time_point deadline, bool resumed);

void save_by(Launcher& l, std::chrono::steady_clock::time_point deadline) {
    // Each try waits its turn among the copy-backs.
    const auto again = [&l, deadline] {
        ask_copy_back(l, [&l, deadline] { save_by(l, deadline); });
    };
    if (put_off_until_still(l, deadline, again)) return;
    start_copy_back(l, [&l, deadline, again](const CopyBackDone& done) {
        if (done.failure) std::rethrow_exception(done.failure);
        const CopyBack& result = done.result;
        after_copy_back(l, result);
        if (result.elsewhere) tell_live_elsewhere(l, *result.elsewhere);
        if (done.prune_failure) std::rethrow_exception(done.prune_failure);
        if (!result.slot || result.saved) return;
        // The game began writing again while the folder was read.
        if (std::chrono::steady_clock::now() < deadline) {
            QTimer::singleShot(0, l.win_menu, guarded(l, again));
            return;
        }
        throw std::runtime_error(
            "the live save folder kept changing while it was copied; nothing "
            "was saved, press Save again once the game has stopped writing");
    });
}

// The auto-save's copy-back, once no other runs.
void auto_save_now(Launcher& l) {
    // The game is still writing: the next refresh sees a time not yet acted
    // on and copies the finished save.
    if (live_still_in(l.values).count() > 0) {
        trace("the game is still writing the live save folder: it is saved once finished");
        return;
    }
    const auto previous = l.values.last_time_save;
    const auto seen = file0_time(l.values.save_appdata_local);
    l.values.last_time_save = seen;
    // The other home's launcher saves it: no notice, no sound, nothing copied here.
    if (const std::optional<MarkerHome> other = live_home_elsewhere(l.values)) {
        trace_live_elsewhere(*other);
        tell_live_elsewhere(l, *other);
        return;
    }
    // A save whose copy failed is tried again at every refresh until it is
    // made: the notice is for the game's save, not for each try.
    const bool retry = slots_state(l).failed_save_time && slots_state(l).failed_save_time == seen;
    const QPointer<QWidget> saving = retry ? nullptr : open_saving_notice(l);
    start_copy_back(l, [&l, previous, seen, saving](const CopyBackDone& done) {
        // The notice goes away after 2500 ms even when the copy fails.
        struct CloseLater {
            QPointer<QWidget> saving;
            ~CloseLater() {
                if (saving) QTimer::singleShot(2500, saving, [w = saving] { w->deleteLater(); });
            }
        } close_later{saving};
        if (done.failure) {
            // Not acted on: the next refresh tries it again, and tells this.
            l.values.last_time_save = previous;
            slots_state(l).failed_save_time = seen;
            slots_state(l).save_failure = done.failure;
            return;
        }
        const CopyBack& result = done.result;
        after_copy_back(l, result);
        if (done.prune_failure) slots_state(l).save_failure = done.prune_failure;
        if (result.slot && !result.saved) {
            // The game was still writing: the next refresh sees a time it has not
            // acted on and copies the finished save.
            l.values.last_time_save = previous;
            return;
        }
        slots_state(l).failed_save_time.reset();
        if (!close_later.saving) close_later.saving = open_saving_notice(l);
        l.sound->play(l.home_file("save.wav"));
    });
}

}  // namespace

void tell_live_elsewhere(Launcher& l, const MarkerHome& other) {
    if (slots_state(l).live_elsewhere_told) return;
    slots_state(l).live_elsewhere_told = true;
    const std::string where = other.folder.empty() ? std::string("another folder") : other.folder;
    const std::string text = "The live save folder belongs to Marrowick in " + where +
                             ", which swapped its save in.\n"
                             "Nothing is copied from it into the saves here until you press "
                             "RUN here.";
    // From the UI loop: the refresh under way does not wait for the answer.
    QTimer::singleShot(0, l.root, guarded(l, [&l, text] {
                           l.dialogs->information(message_box_parent(l), "Save folder in use",
                                                  QString::fromStdString(text));
                       }));
}

bool game_runs_now(Launcher& l) {
    return (slots_state(l).started_game && slots_state(l).started_game->running()) ||
           game_running(platform::process_list());
}

bool game_runs_on(Launcher& l, const std::string& slot) {
    return marker_name(l.values.save_appdata_local) == slot && game_runs_now(l);
}

bool follow_started_game(Launcher& l) {
    if (!slots_state(l).started_game) return false;
    if (slots_state(l).started_game->running()) return true;
    // The button follows the watch from here on: under Wine the game may
    // outlive the process that started it.
    const std::unique_ptr<platform::StartedProgram> ended = std::move(slots_state(l).started_game);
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
    if (kills && !slots_state(l).start_button_kills)
        slots_state(l).kill_shown_at = slots_state(l).button_now();
    slots_state(l).start_button_kills = kills;
    QPushButton* button = slots_state(l).button_winmenu_start;
    button->setIcon(kills ? l.picture_kill_0 : l.picture_run_0);
    if (kills)
        describe_button(button, "Kill", "End the running game");
    else
        describe_button(button, "Run", "Start the chosen version on the chosen save");
}

void kill_undertale(Launcher& l) {
    // The second press of a double click on Run lands on Kill: ending the
    // game takes a press made once the button has been Kill for a moment.
    if (slots_state(l).button_now() - slots_state(l).kill_shown_at < kill_guard) return;
    if (slots_state(l).started_game) slots_state(l).started_game->kill();
    platform::kill_by_image_name(platform::game_image_name);
}

void run_undertale(Launcher& l) {
    run_by(l, std::chrono::steady_clock::now() + still_patience, false);
}

namespace {

void run_by(Launcher& l, std::chrono::steady_clock::time_point deadline, bool resumed) {
    // A press while a Run waits on a message box (the event loop runs there)
    // or for the live folder to be still does nothing: one Run starts one game.
    if (slots_state(l).run_in_progress && !resumed) return;
    slots_state(l).run_in_progress = true;
    struct RunDone {
        bool& flag;
        bool put_off = false;
        ~RunDone() {
            if (!put_off) flag = false;
        }
    } run_done{slots_state(l).run_in_progress};

    const std::string save_choiced = chosen_slot(l);
    if (!resumed) {
        trace("Dossier LOCAL UNDERTALE: " + l.values.save_appdata_local.string());
        trace("les Save du Launcher se trouve a " + l.values.Launcher_save_dir.string());
        trace("jeux lancer sur la save (" + save_choiced + ")");
    }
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
    const std::string version = chosen_version(l);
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

    // A game that has just ended may have written half its save a moment ago:
    // what is kept or copied back below waits for the whole of it.
    if (put_off_until_still(l, deadline, [&l, deadline] { run_by(l, deadline, true); })) {
        run_done.put_off = true;
        return;
    }
    // A copy-back under way reads the live folder and writes a slot: the
    // swap waits for its end.
    if (copy_back_running(l)) {
        run_done.put_off = true;
        after_copy_backs(l, [&l, deadline] { run_by(l, deadline, true); });
        return;
    }
    // From here to the swap no copy-back starts, even while a box waits.
    const LiveHeld held(l);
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
        slots_state(l).started_game = platform::StartedProgram::start(game);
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

}  // namespace

void save(Launcher& l) {
    // A game save under way ends in a moment: Save copies the finished one.
    const auto deadline = std::chrono::steady_clock::now() + still_patience;
    ask_copy_back(l, [&l, deadline] { save_by(l, deadline); });
}

void auto_save(Launcher& l) {
    // The last copy-back's failure is told by this refresh, once it has
    // asked for the next try.
    const std::exception_ptr failed = std::exchange(slots_state(l).save_failure, nullptr);
    ask_copy_back(l, [&l] { auto_save_now(l); });
    if (failed) std::rethrow_exception(failed);
}

}  // namespace marrowick
