#pragma once

#include <QImage>

class QWidget;
#include <filesystem>
#include <functional>
#include <optional>

namespace marrowick {

struct Launcher;

// Loads a PNG and scales it to exactly width x height; throws naming the file.
QPixmap load_button_image(const std::filesystem::path& file, int width, int height);

// Keeps every `step`-th pixel of each row and column, starting with the first.
QImage subsample(const QImage& image, int step);

// The same from a PNG file of 8 bits or fewer a channel, not interlaced, read a
// row at a time so that the whole picture is never held. Nothing for any other
// kind of file, or a broken one.
std::optional<QImage> read_png_subsampled(const std::filesystem::path& file, int step);

// Every `step`-th pixel of a picture file, the quick way when it can; throws
// naming the file when it is missing or not a readable picture.
QImage load_subsampled(const std::filesystem::path& file, int step);

// Loads the button images in their order, at their display sizes.
void load_images(Launcher& launcher);

// The splash window `win_loading`, shown.
void build_splash(Launcher& launcher);

// How long start-up waits at most for a window's first paint: a screen that
// never shows it must not hold start-up.
inline constexpr int first_paint_limit_ms = 300;

// Runs `then` from the UI loop once `window` has been painted and that paint
// flushed to the screen, or when `limit_ms` have passed without a paint.
// Nothing runs if the window goes first.
void after_first_paint(QWidget* window, int limit_ms, std::function<void()> then);

// Runs the UI loop until `window` has been painted once and that paint is
// flushed, or `limit_ms` have passed.
void wait_until_painted(QWidget* window, int limit_ms);

// Runs the whole start-up on the UI thread; the caller enters the UI loop.
void start_up(Launcher& launcher);

}  // namespace marrowick
