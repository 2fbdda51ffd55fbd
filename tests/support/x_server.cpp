#include "support/x_server.h"

#include <QProcessEnvironment>
#include <QStandardPaths>

#include "support/ui_helpers.h"

namespace marrowick::test {

namespace {

void stop(QProcess& process) {
    if (process.state() == QProcess::NotRunning) return;
    process.kill();
    process.waitForFinished(5000);
}

}  // namespace

XServer::XServer() {
    for (const char* program : {"Xvfb", "openbox", "xprop"}) {
        if (QStandardPaths::findExecutable(program).isEmpty()) {
            why_not_ = QString(program) + " is not installed (scripts/install-deps.sh installs it)";
            return;
        }
    }
    // Xvfb picks a free display and writes its number on the given descriptor.
    server_.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
    QByteArray number;
    const bool told = process_until(
        [&] {
            server_.waitForReadyRead(10);
            number += server_.readAllStandardOutput();
            return number.contains('\n') || server_.state() == QProcess::NotRunning;
        },
        10000);
    if (!told || !number.contains('\n')) {
        why_not_ = "Xvfb did not start";
        stop(server_);
        return;
    }
    display_ = ":" + QString::fromLatin1(number.trimmed());

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display_);
    manager_.setProcessEnvironment(env);
    manager_.start("openbox", {});
    // Managing once it has announced itself on the root window.
    const bool managing = process_until(
        [&] {
            QProcess xprop;
            xprop.setProcessEnvironment(env);
            xprop.start("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"});
            xprop.waitForFinished(2000);
            return xprop.readAllStandardOutput().contains("window id");
        },
        10000);
    if (!managing) {
        why_not_ = "openbox did not start";
        stop(manager_);
        stop(server_);
    }
}

XServer::~XServer() {
    stop(manager_);
    stop(server_);
}

}  // namespace marrowick::test
