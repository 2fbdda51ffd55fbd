#include "shell/launcher.h"

#include <QApplication>
#include <QWidget>

#include "shell/trace.h"

namespace marrowick {

QWidget* message_box_parent(const Launcher& launcher) {
    return launcher.win_menu ? launcher.win_menu : launcher.root;
}

void quit_app(Launcher& launcher) {
    trace("Fermeture en cours..");
    if (launcher.root) {
        // Every window is a child of root: hide them all now and let Qt delete
        // them once the callback that asked for the quit has returned.
        for (QWidget* w : launcher.root->findChildren<QWidget*>())
            if (w->isWindow()) w->hide();
        launcher.root->deleteLater();
        launcher.root = nullptr;
        launcher.win_menu = nullptr;
        launcher.win_loading = nullptr;
    }
    QApplication::quit();
}

}  // namespace marrowick
