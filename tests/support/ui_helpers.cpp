/*
 * Helpers for tests that drive real Qt windows: they activate, list, picture and clear away
 * windows, and a polling timer lets a test answer a message box while the code that opened it
 * still waits in the box's event loop.
 */
#include "support/ui_helpers.h"

#include <QPixmap>
#include <QTest>
#include <sstream>

#include "gui/kit/launcher.h"
#include "support/temp_home.h"

namespace marrowick::test {

bool activate(QWidget* window) {
    window->show();
    window->raise();
    window->activateWindow();
    return QTest::qWaitForWindowActive(window);
}

std::vector<QWidget*> shown_windows(const Launcher& launcher, const char* name) {
    std::vector<QWidget*> out;
    for (const QWidget* top : {launcher.win_menu.data(), launcher.root.data()}) {
        if (!top) continue;
        for (QWidget* w : top->findChildren<QWidget*>(name))
            if (w->isWindow() && w->isVisible()) out.push_back(w);
    }
    return out;
}

void save_screenshot(QWidget* window, const std::string& name) {
    const auto file = screenshot_dir() / (name + ".png");
    window->grab().save(QString::fromStdString(file.string()));
}

void close_all_windows() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        w->hide();
        w->deleteLater();
    }
    // deleteLater only posts an event; sending those events here destroys the windows before this
    // returns.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

BoxWatcher::BoxWatcher(std::function<void(QMessageBox*)> answer) : answer_(std::move(answer)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // The timer keeps firing while a box is up, so last_ stops it being answered twice.
        if (!box || !box->isVisible() || box == last_) return;
        last_ = box;
        ++seen_;
        answer_(box);
    });
    timer_.start(10);
}

}  // namespace marrowick::test
