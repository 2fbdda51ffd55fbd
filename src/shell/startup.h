#pragma once

#include <QImage>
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

// Runs the whole start-up on the UI thread; the caller enters the UI loop.
void start_up(Launcher& launcher);

// Fills the update check's place in start-up; the online part provides it.
void check_update(Launcher& launcher);

}  // namespace marrowick
