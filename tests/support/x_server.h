#pragma once

#include <QProcess>
#include <QString>

namespace marrowick::test {

// A virtual X server (Xvfb) on a free display, with a window manager
// (openbox) managing it, for tests of what only a real window system does.
// Both end when the object goes.
class XServer {
  public:
    XServer();
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    bool running() const { return why_not_.isEmpty(); }
    const QString& why_not() const { return why_not_; }
    // ":<n>", for DISPLAY.
    const QString& display() const { return display_; }

  private:
    QProcess server_;
    QProcess manager_;
    QString display_;
    QString why_not_;
};

}  // namespace marrowick::test
