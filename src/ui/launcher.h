#pragma once

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "online/settings.h"
#include "platform/files.h"
#include "platform/game_watch_thread.h"
#include "platform/paths.h"
#include "platform/qt/browser.h"
#include "platform/qt/dialogs.h"
#include "platform/sound.h"
#include "slots/launcher_values.h"
#include "slots/summary.h"

namespace marrowick {

struct FailureBox;  // ui/failure_handler.h

// Everything the launcher keeps for the whole run. Owned by the UI thread and
// passed by reference to every action. Its windows and widgets are held
// through QPointer: one that goes reads as null, never as a dangling pointer.
struct Launcher {
    LauncherValues values;
    Settings settings;
    // One launcher at a time in a home.
    std::unique_ptr<platform::InstanceLock> instance_lock;
    platform::Dialogs* dialogs = nullptr;
    platform::Browser* browser = nullptr;
    platform::Sound* sound = nullptr;

    // Hidden for the whole run; the parent of every other window.
    QPointer<QWidget> root;
    int screen_width = 0;
    int screen_height = 0;

    QPixmap picture_run_0;
    QPixmap picture_save_0;
    QPixmap picture_new_0;
    QPixmap picture_delete_0;
    QPixmap picture_erase_0;
    QPixmap picture_rename_0;
    QPixmap picture_kill_0;
    QPixmap picture_download_0;
    QPixmap picture_history_0;
    QPixmap picture_loading;
    // The pictures of the main window's icon when start-up read them ahead;
    // none, the window reads the icon itself.
    std::vector<QImage> window_icon_pictures;

    QPointer<QWidget> win_loading;
    QPointer<QWidget> win_menu;
    QPointer<QComboBox> combobox_winmenu_versionslist;
    QPointer<QComboBox> combobox_winmenu_saveslist;
    QPointer<QPushButton> button_winmenu_start;
    bool start_button_kills = false;  // the Run button currently acts as Kill
    // When it last turned into Kill: a press that lands just after is the
    // rest of a double click on Run, not a wish to end the game.
    std::chrono::steady_clock::time_point kill_shown_at;
    // The clock that moment goes by: one that the wall clock's changes leave
    // alone; tests set their own.
    std::function<std::chrono::steady_clock::time_point()> button_now = [] {
        return std::chrono::steady_clock::now();
    };
    // The game Run started, followed by its process from the start until it
    // ends, whatever Wine names it meanwhile.
    std::unique_ptr<platform::StartedProgram> started_game;
    bool run_in_progress = false;  // a Run is under way (it may wait on a message box)
    QPointer<QLabel> label_winmenu_save_save;
    QPointer<QLabel> label_winmenu_route;
    QPointer<QLabel> label_winmenu_save_name;
    QPointer<QLabel> label_winmenu_save_lv;
    QPointer<QLabel> label_version;

    // One refresh run at once, set by the frame with the main window; the
    // features ask for it after a change of the slots or versions.
    std::function<bool()> refresh_now;

    // What the refresh shows on the Run button: the processes are looked at on
    // the watch's own thread, whose answers come to the receiver; declared
    // first, the receiver outlives that thread.
    QObject game_watch_receiver;
    bool game_seen_running = false;  // the watch's last answer
    platform::GameWatchThread game_watch;
    SummaryCache summary_cache;        // the selected slot's file is read once per change
    QPointer<QTimer> refresh_timer;    // the one pending refresh, if any
    std::string last_refresh_failure;  // shown once, until a refresh succeeds
    // The failure box on screen, if any; shared with the box's answer, which
    // may come once this record is gone.
    std::shared_ptr<FailureBox> failure_box;
    // The time snapshots, the trash and their retention go by; tests set their own.
    std::function<std::chrono::system_clock::time_point()> now = [] {
        return std::chrono::system_clock::now();
    };
    // The game's save whose copy-back failed, tried again at every refresh.
    std::optional<std::filesystem::file_time_type> failed_save_time;
    bool history_problem_told = false;  // a full disk is told once a run, not at every save
    bool live_elsewhere_told = false;   // so is a live folder another home swapped in
    std::vector<std::string> list_winmenu_versions_installed;
    // Set while an install's worker runs, cleared by the worker as it ends;
    // shared so that the worker may outlive this record.
    std::shared_ptr<std::atomic<bool>> install_running = std::make_shared<std::atomic<bool>>(false);

    std::filesystem::path home_file(const char* name) const {
        return values.var_launcher_path / platform::path_from_utf8(name);
    }
};

// Who a message box belongs to. Once the main window is on screen, to it: the
// box stays above it. Before (a start-up failure, a broken settings file,
// another launcher running) to no window: a box owned by a window that is not
// shown gets no taskbar button on Windows and can be lost behind other
// windows. Closing an ownerless box never ends the program, as only quit_app
// does (Qt's quit-on-last-window-closed is off).
enum class BoxOwner { main_window, none };
BoxOwner message_box_owner(bool main_window_exists, bool main_window_shown);

// The parent `message_box_owner` gives a box: the main window, or none.
QWidget* message_box_parent(const Launcher& launcher);

// Runs one refresh of the main window at once, when it has one. True when the
// refresh went to its end (or there is nothing to refresh).
bool refresh_main_window(Launcher& launcher);

// Shows `version` in the main window's corner label, placed by its right edge.
void show_version(Launcher& launcher);

// Ends the program: traces, destroys every window and leaves the UI loop.
void quit_app(Launcher& launcher);

}  // namespace marrowick
