#include "ui/launcher.h"

#include <QApplication>
#include <QLabel>
#include <QWidget>

#include "base/geometry.h"
#include "base/trace.h"
#include "ui/pack_layout.h"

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
    return !launcher.refresh_now || launcher.refresh_now();
}

void show_version(Launcher& l) {
    l.label_version->setText(QString::fromStdString(l.values.version));
    const QSize size = l.label_version->sizeHint();
    set_rect(l.label_version,
             place_right_middle(800, 500, 0.95, 0.95, size.width(), size.height()));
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
    launcher.win_loading = nullptr;
    QApplication::quit();
}

}  // namespace marrowick
