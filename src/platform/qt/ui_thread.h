#pragma once

#include <QSize>
#include <functional>

class QObject;

namespace marrowick::platform {

// Runs `work` on the thread of `context` (the UI thread for a widget), after
// the calls posted before it. Dropped when `context` is gone by then. Safe to
// call from any thread while `context` is alive.
void post_to_ui(QObject* context, std::function<void()> work);

// The primary screen's size in pixels.
QSize screen_size();

}  // namespace marrowick::platform
