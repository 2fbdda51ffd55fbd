#pragma once

#include <functional>

class QWidget;

namespace marrowick {

// How long to wait at most for a window's first paint: a screen that never
// shows it must hold nothing up.
inline constexpr int first_paint_limit_ms = 300;

// Runs `then` from the UI loop once `window` has been painted and that paint
// flushed to the screen, or when `limit_ms` have passed without a paint.
// Nothing runs if the window goes first.
void after_first_paint(QWidget* window, int limit_ms, std::function<void()> then);

// Runs the UI loop until `window` has been painted once and that paint is
// flushed, or `limit_ms` have passed.
void wait_until_painted(QWidget* window, int limit_ms);

}  // namespace marrowick
