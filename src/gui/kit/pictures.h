#pragma once

// The launcher's pictures read without Qt's image plugins: asking Qt to read
// any picture, even one named PNG, loads every plugin it has (SVG, JPEG,
// GIF...) with their libraries, which start-up pays for on screen. PNG, and an
// icon made of PNGs, are read here with libpng; anything else goes to Qt.
#include <QIcon>
#include <QImage>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace marrowick {

// Keeps every `step`-th pixel of each row and column, starting with the first.
QImage subsample(const QImage& image, int step);

// The same from PNG bytes of 8 bits or fewer a channel, not interlaced, read a
// row at a time so that the whole picture is never held. Nothing for any other
// kind of picture, or a broken one.
std::optional<QImage> decode_png_subsampled(std::string_view bytes, int step);

// decode_png_subsampled of a file's bytes; nothing when it cannot be read.
std::optional<QImage> read_png_subsampled(const std::filesystem::path& file, int step);

// Every `step`-th pixel of a picture file, the quick way when it can; throws
// naming the file when it is missing or not a readable picture.
QImage load_subsampled(const std::filesystem::path& file, int step);

// A picture file as the launcher shows it: every `step`-th pixel, then scaled
// smoothly to `size` unless that is empty.
struct PictureRequest {
    std::filesystem::path file;
    int step = 1;
    QSize size;
};

// Throws naming the file when it is missing or not a readable picture.
QImage load_picture(const PictureRequest& request);

// The same through libpng alone, which needs no application object; nothing
// when libpng does not read it.
std::optional<QImage> read_png_picture(const PictureRequest& request);

// The icon in an .ico file, every size it holds. Throws naming the file when
// it is missing or holds no readable picture.
QIcon load_icon(const std::filesystem::path& file);

// The pictures of an .ico made of PNGs, through libpng alone, which needs no
// application object; nothing for any other icon, or one that cannot be read.
std::optional<std::vector<QImage>> read_icon_pictures(const std::filesystem::path& file);

// The icon made of these pictures.
QIcon icon_of(const std::vector<QImage>& pictures);

}  // namespace marrowick
