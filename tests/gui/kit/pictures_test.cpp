/*
 * Compares the project's PNG and icon readers with Qt's own reading of the same files.
 * `read_png_subsampled` returns nothing for a file it does not take; `load_subsampled` must then
 * still give the whole-picture result or throw. `load_icon` is held to the sizes and pixels of
 * QIcon. Helpers write what the tests cannot simply save through Qt: interlaced and palette PNGs
 * through libpng, and .ico files put together field by field, so that one field can be wrong.
 */
#include "gui/kit/pictures.h"

#include <gtest/gtest.h>

#include <png.h>
#include <QBuffer>
#include <QPixmap>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/temp_home.h"

namespace fs = std::filesystem;

namespace marrowick {
namespace {

// Each pixel's colour holds its own coordinates, so a wrong pick shows where it came from. A width
// of 9 with step 4 keeps columns 0, 4 and 8, and a height of 5 keeps rows 0 and 4, hence 3 x 2:
// the size is rounded up, and the last column and row are kept here.
TEST(Subsample, KeepsEveryFourthPixelFromTheFirst) {
    QImage image(9, 5, QImage::Format_ARGB32);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 9; ++x) image.setPixel(x, y, qRgb(x, y, 0));
    const QImage out = subsample(image, 4);
    ASSERT_EQ(out.size(), QSize(3, 2));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(out.pixel(x, y), qRgb(x * 4, y * 4, 0));
}

void write_interlaced_png(const fs::path& file, const QImage& image) {
    // This format lays the bytes out as red, green, blue, alpha, the order in which libpng expects
    // a row.
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    FILE* f = std::fopen(file.c_str(), "wb");
    // A fatal assertion leaves only this helper, and the calling test goes on.
    ASSERT_NE(f, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, rgba.width(), rgba.height(), 8, PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_bytep> rows;
    // The pointers lead into `rgba` itself, so it has to live until the picture is written. The
    // const is cast away because png_set_rows takes pointers to mutable rows; writing without
    // transforms leaves the pixels alone.
    for (int y = 0; y < rgba.height(); ++y)
        rows.push_back(const_cast<png_bytep>(rgba.constScanLine(y)));
    png_set_rows(png, info, rows.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

// A palette picture of `depth` bits a pixel: pixel (x, y) is entry (x + 2y) % `count`
// of a palette of `colours`, or, where there are more entries than colours,
// an index past the palette's end.
void write_palette_png(const fs::path& file, int depth, int count, const std::vector<QRgb>& colours,
                       int width, int height) {
    FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_check_for_invalid_index(png, 0);  // to write the index past the end
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), depth, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    std::vector<png_byte> alpha;
    // Splits each colour over two chunks: red, green and blue go to the palette, alpha to the
    // transparency table, entry for entry in the same order.
    for (const QRgb c : colours) {
        palette.push_back({png_byte(qRed(c)), png_byte(qGreen(c)), png_byte(qBlue(c))});
        alpha.push_back(png_byte(qAlpha(c)));
    }
    png_set_PLTE(png, info, palette.data(), int(palette.size()));
    png_set_tRNS(png, info, alpha.data(), int(alpha.size()), nullptr);
    png_write_info(png, info);
    // The rows below hold one index a byte, and this makes libpng pack them to the depth of the
    // picture. A row of 13 pixels at one bit is handed over as 13 bytes and stored in 2.
    png_set_packing(png);
    std::vector<png_byte> row(static_cast<std::size_t>(width));
    for (int y = 0; y < height; ++y) {
        // With a count of 6, pixel (5, 3) gets 11 % 6 = 5. If the palette has only 4 colours, that
        // index has no entry.
        for (int x = 0; x < width; ++x) row[std::size_t(x)] = png_byte((x + 2 * y) % count);
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

// Pictures of a few colours, as the launcher's own are: each bit depth of a
// palette, alpha in it, and an index past its end.
TEST(ReadPngSubsampled, GivesWhatQtReadsOfPalettePictures) {
    test::TempDir dir;
    const std::vector<QRgb> colours = {qRgba(0, 0, 0, 0),       qRgba(255, 0, 0, 255),
                                       qRgba(10, 200, 30, 128), qRgba(255, 255, 255, 255),
                                       qRgba(1, 2, 3, 255),     qRgba(90, 80, 70, 60)};
    struct Case {
        const char* what;
        int depth;
        int count;  // of indexes used
        std::size_t colours;
    };
    const Case cases[] = {
        {"one bit", 1, 2, 2},
        {"two bits", 2, 4, 4},
        {"four bits", 4, 6, 6},
        {"eight bits", 8, 6, 6},
        {"an index past the palette", 4, 6, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = dir.path() / (std::string(c.what) + ".png");
        write_palette_png(file, c.depth, c.count,
                          {colours.begin(), colours.begin() + std::ptrdiff_t(c.colours)}, 13, 7);
        // Qt's reading of the file is the reference, also for the index past the palette, where
        // the file itself names no colour.
        const QImage whole(QString::fromStdString(file.string()));
        ASSERT_FALSE(whole.isNull());
        // Step 1 compares all pixels, and step 4 those that remain after skipping columns and
        // rows.
        for (const int step : {1, 4}) {
            const std::optional<QImage> quick = read_png_subsampled(file, step);
            ASSERT_TRUE(quick) << step;
            const QImage expected = subsample(whole, step);
            ASSERT_EQ(quick->size(), expected.size()) << step;
            for (int y = 0; y < expected.height(); ++y)
                for (int x = 0; x < expected.width(); ++x)
                    ASSERT_EQ(quick->pixel(x, y), expected.pixel(x, y))
                        << "step " << step << " at " << x << "," << y;
        }
    }
}

// Read a row at a time, a PNG gives what the whole picture subsampled gives;
// the kinds the quick way does not take are left to Qt with the same result.
TEST(ReadPngSubsampled, GivesWhatTheWholePictureGives) {
    test::TempDir dir;
    // Every channel varies, alpha too, and the size is no multiple of the step.
    QImage source(13, 7, QImage::Format_ARGB32);
    // The factors keep the channels within a byte: red reaches 12 * 19 = 228 and green 6 * 31 =
    // 186. Alpha takes the values 0, 127 and 254.
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 13; ++x)
            source.setPixel(x, y, qRgba(x * 19, y * 31, (x * y * 7) % 256, (x + y) % 3 * 127));
    struct Case {
        const char* what;
        QImage::Format format;  // as Qt writes it; Format_Invalid: interlaced
        // Whether read_png_subsampled takes the file itself. Where it is false, an empty result is
        // expected, and only load_subsampled gives a picture.
        bool quick;
    };
    const Case cases[] = {
        {"RGBA", QImage::Format_ARGB32, true},
        {"RGB", QImage::Format_RGB32, true},
        {"palette with transparency", QImage::Format_Indexed8, true},
        {"grey", QImage::Format_Grayscale8, true},
        {"one bit", QImage::Format_Mono, true},
        {"16-bit grey", QImage::Format_Grayscale16, false},
        {"16-bit RGBA", QImage::Format_RGBA64, false},
        {"interlaced", QImage::Format_Invalid, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = dir.path() / (std::string(c.what) + ".png");
        if (c.format == QImage::Format_Invalid)
            write_interlaced_png(file, source);
        else
            ASSERT_TRUE(
                source.convertToFormat(c.format).save(QString::fromStdString(file.string())));
        // Taken from the saved file and not from `source`, because formats such as grey or one bit
        // have already lost colours by then. The 13 x 7 picture keeps columns 0, 4, 8 and 12 and
        // rows 0 and 4.
        const QImage expected = subsample(QImage(QString::fromStdString(file.string())), 4);
        ASSERT_EQ(expected.size(), QSize(4, 2));
        const std::optional<QImage> quick = read_png_subsampled(file, 4);
        EXPECT_EQ(quick.has_value(), c.quick);
        // Must match the reference whichever way the file was read.
        const QImage got = load_subsampled(file, 4);
        ASSERT_EQ(got.size(), expected.size());
        for (int y = 0; y < got.height(); ++y)
            for (int x = 0; x < got.width(); ++x)
                EXPECT_EQ(got.pixel(x, y), expected.pixel(x, y)) << x << "," << y;
    }

    const fs::path loading = test::data_dir() / "loading.png";
    const std::optional<QImage> splash = read_png_subsampled(loading, 4);
    ASSERT_TRUE(splash);
    EXPECT_EQ(*splash, subsample(QImage(QString::fromStdString(loading.string())), 4));
}

TEST(ReadPngSubsampled, LeavesBrokenFilesToTheFullReader) {
    test::TempDir dir;
    const std::string whole = test::read_file(test::data_dir() / "loading.png");
    struct Case {
        const char* what;
        std::string content;
    };
    const Case cases[] = {
        {"cut short", whole.substr(0, whole.size() / 2)},
        {"only the signature", whole.substr(0, 8)},
        {"not a picture", "rooms and more rooms"},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = dir.path() / "loading.png";
        test::write_file(file, c.content);
        // The quick reader reports a broken file by an empty result and not by throwing.
        // load_subsampled is the one that throws, with the file's path in the message.
        EXPECT_FALSE(read_png_subsampled(file, 4));
        try {
            load_subsampled(file, 4);
            ADD_FAILURE() << "read";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
        }
    }
    EXPECT_FALSE(read_png_subsampled(dir.path() / "missing.png", 4));
}

// Encodes in memory, so that the bytes can be put inside an .ico or cut short.
std::string png_bytes(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, "PNG"));
    return bytes.toStdString();
}

// An .ico holding `pictures` as they are, after its header and entries; an
// entry's offset or size can be made to lie.
struct IcoEntry {
    std::string bytes;
    // Left empty, this field and the size take their true values in make_ico.
    std::optional<std::uint32_t> offset = {};
    std::optional<std::uint32_t> size = {};
};

// Lays out a header of 6 bytes, one entry of 16 bytes per picture, then the pictures back to back.
// With two entries the first picture starts at 6 + 32 = 38.
std::string make_ico(const std::vector<IcoEntry>& entries) {
    std::string out;
    out += test::le_bytes(0, 2);
    out += test::le_bytes(1, 2);
    out += test::le_bytes(std::uint32_t(entries.size()), 2);
    std::uint32_t at = 6 + 16 * std::uint32_t(entries.size());
    for (const IcoEntry& e : entries) {
        // The length is given because the text holds zero bytes, at the first of which a plain
        // string would stop. The entry says 32 x 32 whatever the picture's real size is.
        out += std::string("\x20\x20\x00\x00", 4);  // 32 x 32, no palette
        out += test::le_bytes(1, 2);
        out += test::le_bytes(32, 2);
        out += test::le_bytes(e.size.value_or(std::uint32_t(e.bytes.size())), 4);
        out += test::le_bytes(e.offset.value_or(at), 4);
        // Moves on by the real size even if the entry states a false one, so the offsets of later
        // entries stay right.
        at += std::uint32_t(e.bytes.size());
    }
    for (const IcoEntry& e : entries) out += e.bytes;
    return out;
}

QImage square(int size, QRgb colour) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(colour);
    // One corner pixel differs from the fill and is nearly transparent, so the picture is neither
    // of one colour nor opaque.
    image.setPixel(0, 0, qRgba(1, 2, 3, 4));
    return image;
}

// Both sides are brought to one format, so that comparing two images compares their pixels and not
// the way they are stored.
QImage pixels(const QIcon& icon, int size) {
    return icon.pixmap(QSize(size, size)).toImage().convertToFormat(QImage::Format_ARGB32);
}

// The launcher's own icon, read without Qt's plugins, holds what Qt reads
// from it, size for size.
TEST(LoadIcon, ReadsEveryPictureOfAnIconOfPngsAsQtDoes) {
    const fs::path file = test::data_dir() / "icon.ico";
    const QIcon ours = load_icon(file);
    const QIcon qt(QString::fromStdString(file.string()));
    const QList<QSize> sizes = qt.availableSizes();
    // Without this, two empty lists would compare equal and the loop would check nothing.
    ASSERT_FALSE(sizes.isEmpty());
    EXPECT_EQ(ours.availableSizes(), sizes);
    for (const QSize& size : sizes) EXPECT_EQ(pixels(ours, size.width()), pixels(qt, size.width()));
}

TEST(LoadIcon, AnIconOfBitmapsIsLeftToQt) {
    test::TempDir dir;
    const fs::path file = dir.path() / "icon.ico";
    ASSERT_TRUE(
        square(32, qRgba(200, 10, 60, 255)).save(QString::fromStdString(file.string()), "ICO"));
    const QIcon icon = load_icon(file);
    ASSERT_EQ(icon.availableSizes(), QList<QSize>{QSize(32, 32)});
    // Read away from the corner, whose pixel is not of the fill colour.
    EXPECT_EQ(pixels(icon, 32).pixel(5, 5), qRgba(200, 10, 60, 255));
}

TEST(LoadIcon, RefusesWhatHoldsNoPictureNamingTheFile) {
    test::TempDir dir;
    const std::string png = png_bytes(square(32, qRgb(9, 9, 9)));
    struct Case {
        const char* what;
        std::optional<std::string> content;  // nothing: a folder
    };
    // Header and entry take 22 bytes, so a cut at 12 falls inside the entry. The largest 32-bit
    // size covers an overflow too: added to the offset of 22 in 32 bits, it would wrap to 21 and
    // seem to lie within the file.
    const Case cases[] = {
        {"empty", ""},
        {"not an icon", "rooms and more rooms"},
        {"no pictures", make_ico({})},
        {"header cut short", make_ico({{png}}).substr(0, 12)},
        {"picture cut short", make_ico({{png.substr(0, png.size() / 2)}})},
        {"offset past the end", make_ico({{png, 1u << 30}})},
        {"size past the end", make_ico({{png, std::nullopt, 0xffffffffu}})},
        {"a folder", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = dir.path() / (std::string(c.what) + ".ico");
        if (c.content)
            test::write_file(file, *c.content);
        else
            fs::create_directory(file);
        try {
            load_icon(file);
            ADD_FAILURE() << "read";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("cannot load the icon " + file.string()),
                      std::string::npos)
                << e.what();
        }
    }
    // Every picture is taken, each at its own size.
    const fs::path two = dir.path() / "two.ico";
    // The second picture is 16 x 16 although its entry says 32 x 32, so the size expected below
    // can only come from the PNG itself.
    test::write_file(two, make_ico({{png}, {png_bytes(square(16, qRgb(1, 200, 1)))}}));
    EXPECT_EQ(load_icon(two).availableSizes(), (QList<QSize>{QSize(32, 32), QSize(16, 16)}));
}

}  // namespace
}  // namespace marrowick
