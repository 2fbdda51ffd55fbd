#pragma once

#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <typeinfo>

#include "launcher/launcher_values.h"
#include "launcher/settings.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/qt/browser.h"
#include "platform/qt/dialogs.h"
#include "platform/sound.h"

namespace marrowick {

struct FailureBox;  // gui/kit/failure_handler.h

// The two choices the main window offers, each in a chooser of its own.
enum class Choice { slot, version };

// What the features ask of the main window, set by the frame that builds it;
// unset, there is no main window yet. Features go through the functions
// below, never through the frame's widgets.
struct Frame {
    std::function<bool()> refresh;  // one refresh run at once
    std::function<std::string(Choice)> chosen;
    std::function<void(Choice, const std::string&)> choose;
    std::function<void()> show_version;
};

// The app context: what the whole launcher keeps for the run, whichever
// window or feature acts. Owned by the UI thread and passed by reference to
// every action. Its windows are held through QPointer: one that goes reads as
// null, never as a dangling pointer. The main window's widgets are the
// frame's, and each feature keeps its own state (part_state).
struct Launcher {
    LauncherValues values;
    Settings settings;
    // One launcher at a time in a home.
    std::unique_ptr<platform::InstanceLock> instance_lock;
    platform::Dialogs* dialogs = nullptr;
    platform::Browser* browser = nullptr;
    platform::Sound* sound = nullptr;
    // The time snapshots, the trash and their retention go by; tests set their own.
    std::function<std::chrono::system_clock::time_point()> now = [] {
        return std::chrono::system_clock::now();
    };

    // Hidden for the whole run; the parent of every other window.
    QPointer<QWidget> root;
    // The main window once it is built: the parent of dialogs and boxes.
    QPointer<QWidget> win_menu;
    int screen_width = 0;
    int screen_height = 0;

    // The buttons' pictures, read at start-up.
    QPixmap picture_run_0;
    QPixmap picture_save_0;
    QPixmap picture_new_0;
    QPixmap picture_delete_0;
    QPixmap picture_erase_0;
    QPixmap picture_rename_0;
    QPixmap picture_kill_0;
    QPixmap picture_download_0;
    QPixmap picture_history_0;
    QPixmap picture_export_0;
    QPixmap picture_import_0;
    QPixmap picture_loading;

    Frame frame;

    // The failure box on screen, if any; shared with the box's answer, which
    // may come once this record is gone.
    std::shared_ptr<FailureBox> failure_box;

    // Each part's own state (a feature's, the frame's), made the first time
    // the part asks for it and kept for the run. The kit knows none of them.
    // Declared last, they go first, before anything they may point to.
    std::map<std::type_index, std::shared_ptr<void>> part_states;

    std::filesystem::path home_file(const char* name) const {
        return values.var_launcher_path / platform::path_from_utf8(name);
    }
};

// The state `State` of one part of the launcher, made on the first call.
template <class State>
State& part_state(Launcher& launcher) {
    std::shared_ptr<void>& state = launcher.part_states[std::type_index(typeid(State))];
    if (!state) state = std::make_shared<State>();
    return *static_cast<State*>(state.get());
}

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

// The slot and the version the main window's choosers name, as typed; empty
// without a main window.
std::string chosen_slot(const Launcher& launcher);
std::string chosen_version(const Launcher& launcher);

// Puts `name` in the main window's slot or version chooser, when there is one.
void choose_slot(Launcher& launcher, const std::string& name);
void choose_version(Launcher& launcher, const std::string& name);

// Shows `version` anew in the main window's corner label, when there is one.
void show_version(Launcher& launcher);

// Ends the program: traces, destroys every window and leaves the UI loop.
void quit_app(Launcher& launcher);

}  // namespace marrowick
