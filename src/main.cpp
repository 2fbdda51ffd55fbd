// Marrowick: save slots and game versions for UNDERTALE.
#include <QApplication>
#include <QScreen>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "base/trace.h"
#include "gui/kit/failure_handler.h"
#include "gui/kit/launcher.h"
#include "gui/shell/startup.h"
#include "platform/home.h"
#include "platform/paths.h"
#include "platform/qt/browser.h"
#include "platform/qt/dialogs.h"
#include "platform/sound.h"
#include "platform/system.h"

int main(int argc, char** argv) {
    using namespace marrowick;

    // Until the home is known, where the log is on Windows.
    keep_traces_until_log();
    trace("Creation du prossesus root");
    // The launcher works in its home: made, with its data files, before anything reads them.
    std::string home_failure;
    try {
        const platform::HomeChoice home = platform::choose_home(platform::current_home_facts());
        for (const std::string& name : platform::prepare_home(home))
            trace("data file put in the home: " + name);
        std::filesystem::current_path(home.home);
        platform::keep_traces_in_home(home.home);
        trace("home: " + platform::utf8(home.home) + " (" + home.reason + ")");
    } catch (const std::exception& e) {
        home_failure = e.what();
    }
    // Begun first, on the other core, while Qt starts.
    std::error_code no_home;
    EarlyStart early(std::filesystem::current_path(no_home));
    QApplication app(argc, argv);
    early.application_ready();
    // The desktop entry the windows belong to, where the window system asks.
    QGuiApplication::setDesktopFileName("marrowick");
    if (!home_failure.empty()) {
        trace("no home: " + home_failure);
        platform::QtDialogs().information(nullptr, "Marrowick",
                                          QString::fromStdString(home_failure));
        std::fflush(stdout);
        std::_Exit(1);
    }
    // Only quit_app ends the program: closing a message box or a dialog never does.
    QApplication::setQuitOnLastWindowClosed(false);
    Launcher launcher;
    launcher.root = new QWidget;
    // What belongs to the hidden root opens in the middle of the screen, as
    // the launcher's windows do (boxes shown before the main window belong to
    // no window, see message_box_parent).
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        launcher.root->setGeometry(screen->geometry());
    platform::QtDialogs dialogs;
    platform::DesktopBrowser browser;
    platform::SystemSound sound;
    launcher.dialogs = &dialogs;
    launcher.browser = &browser;
    launcher.sound = &sound;
    launcher.root->hide();

    int code = 1;
    if (run_guarded(launcher, [&launcher, &early] { start_up(launcher, &early); }))
        code = QApplication::exec();
    else
        wait_for_failure_box(launcher);  // a failure of start-up ends it once answered

    // An install, a sound or the update check may still be running on its own
    // thread: leave at once rather than tear down what they use under their feet.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}
