#include "platform/qt/browser.h"

#include <QDesktopServices>
#include <cstdio>

namespace marrowick::platform {

void DesktopBrowser::open(const QUrl& url) {
    // Not worth stopping for: the user can still find the page by hand.
    if (!QDesktopServices::openUrl(url))
        std::fprintf(stderr, "no web browser could open %s\n",
                     url.toString().toLocal8Bit().constData());
}

}  // namespace marrowick::platform
