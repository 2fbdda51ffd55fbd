/*
 * Starts an X server, then openbox on it, and leaves the reason for a failure in why_not_, where
 * running() finds it. The programs are looked for first, and the server comes before the manager,
 * which needs its display; a failure on the way leaves the later steps undone.
 */
#include "support/x_server.h"

#include <QProcessEnvironment>
#include <QStandardPaths>
#include <exception>

#include "support/ui_helpers.h"

namespace marrowick::test {

XDesktop::XDesktop() {
    for (const char* program : {"Xvfb", "openbox", "xprop"}) {
        if (QStandardPaths::findExecutable(program).isEmpty()) {
            why_not_ = QString(program) + " is not installed (scripts/install-deps.sh installs it)";
            return;
        }
    }
    try {
        server_ = std::make_unique<XServer>();
    } catch (const std::exception& e) {
        why_not_ = e.what();
        return;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display());
    manager_.setProcessEnvironment(env);
    manager_.start("openbox", {});
    // Managing once it has announced itself on the root window.
    const bool managing = process_until(
        [&] {
            // One xprop run answers once, so each try starts a new one.
            QProcess xprop;
            xprop.setProcessEnvironment(env);
            xprop.start("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"});
            xprop.waitForFinished(2000);
            return xprop.readAllStandardOutput().contains("window id");
        },
        10000);
    if (!managing) why_not_ = "openbox did not start";
}

XDesktop::~XDesktop() {
    // The manager is ended here, before server_ goes with the members.
    if (manager_.state() == QProcess::NotRunning) return;
    manager_.kill();
    manager_.waitForFinished(5000);
}

}  // namespace marrowick::test
