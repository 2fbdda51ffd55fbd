#pragma once

#include <QImage>

class QWidget;
#include <filesystem>

namespace marrowick {

struct Launcher;

// Loads a PNG and scales it to exactly width x height; throws naming the file.
QPixmap load_button_image(const std::filesystem::path& file, int width, int height);

// Keeps every `step`-th pixel of each row and column, starting with the first.
QImage subsample(const QImage& image, int step);

// Loads the eight button images in their order, at their display sizes.
void load_images(Launcher& launcher);

// The splash window `win_loading`, shown.
void build_splash(Launcher& launcher);

// How long start-up waits at most for the splash's first paint: a screen that
// never shows it must not hold start-up.
inline constexpr int splash_paint_limit_ms = 300;

// Runs the UI loop until `window` has been painted once and that paint is
// flushed, or `limit_ms` have passed.
void wait_until_painted(QWidget* window, int limit_ms);

// Runs the whole start-up on the UI thread; the caller enters the UI loop.
void start_up(Launcher& launcher);

// Fills the update check's place in start-up; the online part provides it.
// Starts the check on a thread of its own and returns at once; its traces come
// when the answer does, its question once the main window is up. Throws on the
// UI thread when the repository setting is unusable.
void check_update(Launcher& launcher);

// Called once the main window is built: asks the question of an answer that
// came before it, and lets a later answer ask at once.
void main_window_up_for_update(Launcher& launcher);

}  // namespace marrowick
