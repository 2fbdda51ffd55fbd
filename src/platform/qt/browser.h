#pragma once

#include <QUrl>

namespace marrowick::platform {

// Opens web pages. The real one hands the address to the desktop's browser;
// tests use a scripted one.
class Browser {
  public:
    virtual ~Browser() = default;
    // Returns at once, without waiting for the page.
    virtual void open(const QUrl& url) = 0;
};

class DesktopBrowser final : public Browser {
  public:
    void open(const QUrl& url) override;
};

}  // namespace marrowick::platform
