#pragma once

#include <QProcess>
#include <QString>
#include <memory>

#include "support/launcher_process.h"

namespace marrowick::test {

// A virtual X server with a window manager (openbox) managing it, for tests of
// what only a real desktop does, such as giving the focus to new windows. Both
// end when the object goes.
class XDesktop {
  public:
    XDesktop();
    ~XDesktop();
    XDesktop(const XDesktop&) = delete;
    XDesktop& operator=(const XDesktop&) = delete;

    bool running() const { return why_not_.isEmpty(); }
    const QString& why_not() const { return why_not_; }
    // ":<n>", for DISPLAY.
    QString display() const { return QString::fromStdString(server_->display()); }

  private:
    std::unique_ptr<XServer> server_;
    QProcess manager_;
    QString why_not_;
};

}  // namespace marrowick::test
