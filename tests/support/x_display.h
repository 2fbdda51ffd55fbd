#pragma once

#include <sys/types.h>

#include <QImage>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/launcher_process.h"

struct xcb_connection_t;

namespace marrowick::test {

// A real X server (Xvfb, 1280 x 800, 24 bits) of its own for one test, with a
// connection to look at it as a person would: which windows are up, what they
// show. There is no window manager, so top-level windows are the root's
// children and their geometry is their place on the screen.
class XDisplay {
  public:
    XDisplay();
    ~XDisplay();
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    // ":N", for DISPLAY.
    const std::string& name() const { return name_; }

    struct Window {
        std::uint32_t id = 0;
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
    };
    // The mapped top-level window whose title is exactly `title`, if any.
    std::optional<Window> find(const std::string& title);
    // The window `window` says it belongs to (WM_TRANSIENT_FOR), 0 if none.
    std::uint32_t transient_for(std::uint32_t window);
    // What the whole screen shows now.
    QImage grab();
    // Asks `window` to close, as a window manager's close button does.
    void close(std::uint32_t window);

  private:
    std::uint32_t atom(const char* name);
    std::string title_of(std::uint32_t window);

    std::unique_ptr<XServer> server_;
    std::string name_;
    xcb_connection_t* connection_ = nullptr;
    std::uint32_t root_ = 0;
};

// What the whole screen of the X display `display` (":N") shows now.
QImage grab_screen(const std::string& display);

}  // namespace marrowick::test
