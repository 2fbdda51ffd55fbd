#include "gui/kit/pictures.h"

#include <png.h>
#include <QImageReader>
#include <QPixmap>
#include <QString>
#include <QSysInfo>
#include <array>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/text.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace fs = std::filesystem;

namespace marrowick {

namespace {

QString qt_path(const fs::path& file) {
    return QString::fromStdString(platform::utf8(file));
}

// Qt's own reader, for the PNGs libpng is not asked to read here.
QImage read_image(const fs::path& file) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec))
        throw std::runtime_error("cannot load the image " + platform::utf8(file) +
                                 ": no such file");
    QImageReader reader(qt_path(file), "png");
    reader.setAutoDetectImageFormat(false);
    const QImage image = reader.read();
    if (image.isNull())
        throw std::runtime_error("cannot load the image " + platform::utf8(file) +
                                 ": not a readable picture");
    return image;
}

QImage at_size(const QImage& image, QSize size) {
    if (size.isEmpty()) return image;
    return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// What is left of the bytes libpng reads; a read past their end is an error.
struct Source {
    const char* at;
    std::size_t left;
};

void read_from(png_structp png, png_bytep out, png_size_t size) {
    auto* source = static_cast<Source*>(png_get_io_ptr(png));
    if (size > source->left) png_error(png, "cut short");
    std::memcpy(out, source->at, size);
    source->at += size;
    source->left -= size;
}

// A picture libpng cannot read is left to the caller, without a word of its own.
[[noreturn]] void quiet_error(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
void quiet_warning(png_structp, png_const_charp) {}

// The colours of a palette picture as QRgb, with the alpha of its tRNS chunk;
// an index past the palette's end reads as nothing at all, as Qt reads it.
std::array<QRgb, 256> colours_of_palette(png_structp png, png_infop info) {
    std::array<QRgb, 256> colours;
    colours.fill(qRgba(0, 0, 0, 0));
    png_colorp palette = nullptr;
    int count = 0;
    png_get_PLTE(png, info, &palette, &count);
    png_bytep alpha = nullptr;
    int alpha_count = 0;
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_get_tRNS(png, info, &alpha, &alpha_count, nullptr);
    for (int i = 0; i < count && i < 256; ++i)
        colours[std::size_t(i)] = qRgba(palette[i].red, palette[i].green, palette[i].blue,
                                        i < alpha_count ? alpha[i] : 255);
    return colours;
}

// The libpng half of decode_png_subsampled. libpng leaves through longjmp on a
// broken picture, so nothing here may need a destructor while libpng runs: all
// that lives on is in `out` and `row`, which the caller owns.
bool read_rows(png_structp png, png_infop info, int step, QImage* out, std::vector<png_byte>* row) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_info(png, info);
    if (png_get_bit_depth(png, info) > 8 || png_get_interlace_type(png, info) != PNG_INTERLACE_NONE)
        return false;
    // A palette picture is left packed as it is stored, and only the pixels
    // kept are looked up: most of the work of a large picture shown small is
    // spared. Any other kind becomes 8-bit B, G, R, A in memory: a QRgb on a
    // little-endian machine.
    const bool palette = png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE;
    // A picture without alpha is read as opaque, as Qt reads it: turning it
    // into a pixmap then spares a look at every pixel for transparency.
    const bool opaque = !(png_get_color_type(png, info) & PNG_COLOR_MASK_ALPHA) &&
                        !png_get_valid(png, info, PNG_INFO_tRNS);
    // Bits a pixel takes in a row as read.
    const int bits = palette ? png_get_bit_depth(png, info) : 32;
    std::array<QRgb, 256> colours{};
    if (palette) {
        colours = colours_of_palette(png, info);
        // Indexes past the palette are looked up like any other.
        png_set_check_for_invalid_index(png, 0);
    } else {
        png_set_expand(png);
        png_set_gray_to_rgb(png);
        png_set_filler(png, 0xff, PNG_FILLER_AFTER);
        png_set_bgr(png);
    }
    png_read_update_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (png_get_rowbytes(png, info) != (std::size_t(width) * std::size_t(bits) + 7) / 8)
        return false;
    const int w = int((width + step - 1) / step);
    const int h = int((height + step - 1) / step);
    *out = QImage(w, h, opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32);
    if (out->isNull()) return false;
    row->resize(png_get_rowbytes(png, info));
    const png_uint_32 last = png_uint_32(h - 1) * png_uint_32(step);
    for (png_uint_32 y = 0; y <= last; ++y) {
        png_read_row(png, row->data(), nullptr);
        if (y % png_uint_32(step)) continue;
        auto* line = reinterpret_cast<QRgb*>(out->scanLine(int(y / png_uint_32(step))));
        const std::size_t stride = std::size_t(step);
        if (palette) {
            // The first pixel of a byte is in its high bits.
            const unsigned mask = (1u << bits) - 1;
            for (int x = 0; x < w; ++x) {
                const std::size_t bit = std::size_t(x) * stride * std::size_t(bits);
                const unsigned shift = unsigned(8 - bits) - unsigned(bit % 8);
                line[x] = colours[((*row)[bit / 8] >> shift) & mask];
            }
        } else {
            const auto* in = reinterpret_cast<const QRgb*>(row->data());
            for (int x = 0; x < w; ++x) line[x] = in[std::size_t(x) * stride];
        }
    }
    return true;
}

// Every picture of an .ico whose pictures are all PNGs, as Windows Vista and
// later write them; nothing for any other file, such as an icon of bitmaps.
std::optional<std::vector<QImage>> pictures_of_png_icon(std::string_view bytes) {
    constexpr std::size_t header = 6, entry = 16;
    if (bytes.size() < header || little_endian(bytes, 0, 2) != 0 || little_endian(bytes, 2, 2) != 1)
        return std::nullopt;
    const std::size_t count = little_endian(bytes, 4, 2);
    if (count == 0 || bytes.size() < header + count * entry) return std::nullopt;
    std::vector<QImage> pictures;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = header + i * entry;
        const std::size_t size = little_endian(bytes, at + 8, 4);
        const std::size_t offset = little_endian(bytes, at + 12, 4);
        if (offset > bytes.size() || size > bytes.size() - offset) return std::nullopt;
        std::optional<QImage> picture = decode_png_subsampled(bytes.substr(offset, size), 1);
        if (!picture) return std::nullopt;
        pictures.push_back(*std::move(picture));
    }
    return pictures;
}

}  // namespace

QImage subsample(const QImage& image, int step) {
    const QImage::Format format =
        image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    const QImage src = image.convertToFormat(format);
    const int w = (src.width() + step - 1) / step;
    const int h = (src.height() + step - 1) / step;
    QImage out(w, h, format);
    for (int y = 0; y < h; ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(src.constScanLine(y * step));
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) line[x] = in[x * step];
    }
    return out;
}

std::optional<QImage> decode_png_subsampled(std::string_view bytes, int step) {
    if (QSysInfo::ByteOrder != QSysInfo::LittleEndian) return std::nullopt;
    if (bytes.size() < 8 || png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.data()), 0, 8) != 0)
        return std::nullopt;
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, quiet_error, quiet_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    Source source{bytes.data(), bytes.size()};
    QImage out;
    std::vector<png_byte> row;
    bool read = false;
    if (info) {
        png_set_read_fn(png, &source, read_from);
        read = read_rows(png, info, step, &out, &row);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    if (!read) return std::nullopt;
    return out;
}

std::optional<QImage> read_png_subsampled(const fs::path& file, int step) {
    std::string bytes;
    try {
        bytes = platform::read_regular_file(file, true);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return decode_png_subsampled(bytes, step);
}

QImage load_subsampled(const fs::path& file, int step) {
    if (auto quick = read_png_subsampled(file, step)) return *std::move(quick);
    return subsample(read_image(file), step);
}

std::optional<QImage> read_png_picture(const PictureRequest& request) {
    std::optional<QImage> image = read_png_subsampled(request.file, request.step);
    if (image) *image = at_size(*image, request.size);
    return image;
}

QImage load_picture(const PictureRequest& request) {
    return at_size(load_subsampled(request.file, request.step), request.size);
}

QIcon load_icon(const fs::path& file) {
    const std::string cannot = "cannot load the icon " + platform::utf8(file);
    std::string bytes;
    try {
        bytes = platform::read_regular_file(file, true);
    } catch (const std::exception& e) {
        throw std::runtime_error(cannot + ": " + e.what());
    }
    if (const auto pictures = pictures_of_png_icon(bytes)) return icon_of(*pictures);
    // Bitmaps in the icon: Qt's ICO plugin reads them.
    const QIcon icon(qt_path(file));
    if (icon.availableSizes().isEmpty()) throw std::runtime_error(cannot);
    return icon;
}

std::optional<std::vector<QImage>> read_icon_pictures(const fs::path& file) {
    try {
        return pictures_of_png_icon(platform::read_regular_file(file, true));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

QIcon icon_of(const std::vector<QImage>& pictures) {
    QIcon icon;
    for (const QImage& picture : pictures) icon.addPixmap(QPixmap::fromImage(picture));
    return icon;
}

}  // namespace marrowick
