#include "gui/kit/launcher.h"

#include <QApplication>
#include <QWidget>

#include "base/trace.h"

namespace marrowick {

BoxOwner message_box_owner(bool main_window_exists, bool main_window_shown) {
    return main_window_exists && main_window_shown ? BoxOwner::main_window : BoxOwner::none;
}

QWidget* message_box_parent(const Launcher& launcher) {
    const bool exists = launcher.win_menu;
    return message_box_owner(exists, exists && launcher.win_menu->isVisible()) ==
                   BoxOwner::main_window
               ? launcher.win_menu.data()
               : nullptr;
}

bool refresh_main_window(Launcher& launcher) {
    return !launcher.frame.refresh || launcher.frame.refresh();
}

std::string chosen_slot(const Launcher& launcher) {
    return launcher.frame.chosen ? launcher.frame.chosen(Choice::slot) : std::string();
}

std::string chosen_version(const Launcher& launcher) {
    return launcher.frame.chosen ? launcher.frame.chosen(Choice::version) : std::string();
}

void choose_slot(Launcher& launcher, const std::string& name) {
    if (launcher.frame.choose) launcher.frame.choose(Choice::slot, name);
}

void choose_version(Launcher& launcher, const std::string& name) {
    if (launcher.frame.choose) launcher.frame.choose(Choice::version, name);
}

void show_version(Launcher& launcher) {
    if (launcher.frame.show_version) launcher.frame.show_version();
}

void quit_app(Launcher& launcher) {
    trace("Fermeture en cours..");
    // Every window is the main window, the root or a child of one of them:
    // hide them all now and let Qt delete them once the callback that asked
    // for the quit has returned.
    for (QWidget* top : {launcher.win_menu.data(), launcher.root.data()}) {
        if (!top) continue;
        for (QWidget* w : top->findChildren<QWidget*>())
            if (w->isWindow()) w->hide();
        top->hide();
        top->deleteLater();
    }
    launcher.root = nullptr;
    launcher.win_menu = nullptr;
    QApplication::quit();
}

}  // namespace marrowick
