#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/temp_home.h"

namespace marrowick {
struct Launcher;
}

namespace marrowick::test {

// Runs the UI loop until `done` holds or `ms` have passed; returns `done()`.
inline bool process_until(const std::function<bool()>& done, int ms = 30000) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return done();
}

// Makes `window` the active window, which takes the keys typed (a window's
// Enter and Escape keys act only then); true once it is.
bool activate(QWidget* window);

// The launcher's windows named `name` that are shown, in the order they were
// made: the main window's own (its dialogs), then the hidden root's.
std::vector<QWidget*> shown_windows(const Launcher& launcher, const char* name);

// Saves a picture of the window under the build folder for a person to look at.
void save_screenshot(QWidget* window, const std::string& name);

// Closes and deletes every top-level window the test left behind.
void close_all_windows();

// Watches for the real message boxes as a person would: each box that becomes
// the active modal window is handed once to `answer`, which looks at it and
// answers it (a click or a key). Works inside the box's own event loop.
class BoxWatcher {
  public:
    explicit BoxWatcher(std::function<void(QMessageBox*)> answer);
    int seen() const { return seen_; }

  private:
    std::function<void(QMessageBox*)> answer_;
    QPointer<QMessageBox> last_;
    QTimer timer_;
    int seen_ = 0;
};

}  // namespace marrowick::test
