#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QString>
#include <QThread>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace marrowick::test {

// Runs the UI loop until `done` holds or `ms` have passed; returns `done()`.
inline bool process_until(const std::function<bool()>& done, int ms = 5000) {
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

// Saves a picture of the window under the build folder for a person to look at.
void save_screenshot(QWidget* window, const std::string& name);

// The lines a piece of code traced.
std::vector<std::string> lines_of(const std::string& text);

// Closes and deletes every top-level window the test left behind.
void close_all_windows();

}  // namespace marrowick::test
