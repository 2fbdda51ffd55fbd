#pragma once

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <string>
#include <vector>

#include "gui/kit/launcher.h"
#include "platform/game_watch_thread.h"

namespace marrowick {

// The frame's own state: the main window's widgets and what its refresh keeps.
struct MainWindow {
    QPointer<QWidget> win_loading;
    // The pictures of the main window's icon when start-up read them ahead;
    // none, the window reads the icon itself.
    std::vector<QImage> window_icon_pictures;

    QPointer<QComboBox> combobox_winmenu_versionslist;
    QPointer<QComboBox> combobox_winmenu_saveslist;
    QPointer<QLabel> label_version;
    std::vector<std::string> list_winmenu_versions_installed;

    // What the refresh shows on the Run button: the processes are looked at on
    // the watch's own thread, whose answers come to the receiver; declared
    // first, the receiver outlives that thread.
    QObject game_watch_receiver;
    bool game_seen_running = false;  // the watch's last answer
    platform::GameWatchThread game_watch;
    QPointer<QTimer> refresh_timer;    // the one pending refresh, if any
    std::string last_refresh_failure;  // shown once, until a refresh succeeds
};

inline MainWindow& main_window(Launcher& launcher) {
    return part_state<MainWindow>(launcher);
}

// Builds the main window `win_menu` in place of the splash and runs the first
// refresh.
void start_win_menu(Launcher& launcher);

}  // namespace marrowick
