#pragma once

#include <QPixmap>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "online/settings.h"
#include "platform/browser.h"
#include "platform/dialogs.h"
#include "shell/launcher_values.h"
#include "slots/summary.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTimer;
class QWidget;

namespace marrowick {

// Everything the launcher keeps for the whole run. Owned by the UI thread and
// passed by reference to every action.
struct Launcher {
    LauncherValues values;
    Settings settings;
    platform::Dialogs* dialogs = nullptr;
    platform::Browser* browser = nullptr;

    // Hidden for the whole run; the parent of every other window.
    QWidget* root = nullptr;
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

    QWidget* win_loading = nullptr;
    QWidget* win_menu = nullptr;
    QComboBox* combobox_winmenu_versionslist = nullptr;
    QComboBox* combobox_winmenu_saveslist = nullptr;
    QPushButton* button_winmenu_start = nullptr;
    bool start_button_kills = false;  // the Run button currently acts as Kill
    bool run_in_progress = false;     // a Run is under way (it may wait on a message box)
    QLabel* label_winmenu_save_save = nullptr;
    QLabel* label_winmenu_route = nullptr;
    QLabel* label_winmenu_save_name = nullptr;
    QLabel* label_winmenu_save_lv = nullptr;
    QLabel* label_version = nullptr;

    SummaryCache summary_cache;        // the selected slot's file is read once per change
    QTimer* refresh_timer = nullptr;   // the one pending refresh, if any
    std::string last_refresh_failure;  // shown once, until a refresh succeeds
    // The time snapshots, the trash and their retention go by; tests set their own.
    std::function<std::chrono::system_clock::time_point()> now = [] {
        return std::chrono::system_clock::now();
    };
    bool history_problem_told = false;  // a full disk is told once a run, not at every save
    std::vector<std::string> list_winmenu_versions_installed;
    // Set while an install's worker runs, cleared by the worker as it ends;
    // shared so that the worker may outlive this record.
    std::shared_ptr<std::atomic<bool>> install_running = std::make_shared<std::atomic<bool>>(false);

    std::filesystem::path home_file(const char* name) const {
        return values.var_launcher_path / name;
    }
};

// The window a message box belongs to: the main window once it exists, else
// the hidden root. A box without a parent would count as the launcher's last
// window, and closing it would end the program.
QWidget* message_box_parent(const Launcher& launcher);

// Ends the program: traces, destroys every window and leaves the UI loop.
void quit_app(Launcher& launcher);

}  // namespace marrowick
