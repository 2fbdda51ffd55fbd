#pragma once

#include <QUrl>
#include <string>
#include <vector>

#include "platform/qt/browser.h"

namespace marrowick::test {

// Stands in for the desktop's web browser: records the pages it is asked to
// open, fully encoded.
class ScriptedBrowser final : public platform::Browser {
  public:
    void open(const QUrl& url) override {
        opened.push_back(url.toString(QUrl::FullyEncoded).toStdString());
    }

    std::vector<std::string> opened;
};

}  // namespace marrowick::test
