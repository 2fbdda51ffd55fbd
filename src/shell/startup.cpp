#include "shell/startup.h"

#include <png.h>
#include <QEvent>
#include <QEventLoop>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QSysInfo>
#include <QTimer>
#include <QWidget>
#include <csetjmp>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/geometry.h"
#include "base/trace.h"
#include "gameversions/unpack.h"
#include "online/ui/update_check_ui.h"
#include "platform/files.h"
#include "platform/qt/ui_thread.h"
#include "shell/main_window.h"
#include "slots/swap.h"
#include "slots/ui/history_window.h"
#include "ui/dialog_window.h"
#include "ui/failure_handler.h"
#include "ui/launcher.h"
#include "ui/look.h"
#include "ui/pack_layout.h"

namespace fs = std::filesystem;

namespace marrowick {

namespace {

QImage read_image(const fs::path& file) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec))
        throw std::runtime_error("cannot load the image " + file.string() + ": no such file");
    // Read as PNG and nothing else: guessing the format would load every image
    // plugin Qt has (SVG, JPEG, GIF...) before the splash can show.
    QImageReader reader(QString::fromStdString(file.string()), "png");
    reader.setAutoDetectImageFormat(false);
    const QImage image = reader.read();
    if (image.isNull())
        throw std::runtime_error("cannot load the image " + file.string() +
                                 ": not a readable picture");
    return image;
}

// Runs `then` once, from the UI loop, after the first paint of the window it
// watches (flushed to the screen by then) or when `limit_ms` pass without one.
class FirstPaint final : public QObject {
  public:
    FirstPaint(QWidget* window, int limit_ms, std::function<void()> then)
        : QObject(window), then_(std::move(then)) {
        window->installEventFilter(this);
        QTimer::singleShot(limit_ms, this, [this] { fire(); });
    }

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // Queued: the paint and its flush to the screen finish first.
        if (event->type() == QEvent::Paint)
            QMetaObject::invokeMethod(
                this, [this] { fire(); }, Qt::QueuedConnection);
        return false;
    }

  private:
    void fire() {
        if (fired_) return;
        fired_ = true;
        deleteLater();
        then_();
    }

    std::function<void()> then_;
    bool fired_ = false;
};

}  // namespace

QPixmap load_button_image(const fs::path& file, int width, int height) {
    return QPixmap::fromImage(
        read_image(file).scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

QImage subsample(const QImage& image, int step) {
    const QImage src = image.convertToFormat(QImage::Format_ARGB32);
    const int w = (src.width() + step - 1) / step;
    const int h = (src.height() + step - 1) / step;
    QImage out(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(src.constScanLine(y * step));
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) line[x] = in[x * step];
    }
    return out;
}

namespace {

// The libpng half of read_png_subsampled. libpng leaves through longjmp on a
// broken file, so nothing here may need a destructor while libpng runs: all
// that lives on is in `out` and `row`, which the caller owns.
bool read_rows(png_structp png, png_infop info, int step, QImage* out, std::vector<png_byte>* row) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_info(png, info);
    if (png_get_bit_depth(png, info) > 8 || png_get_interlace_type(png, info) != PNG_INTERLACE_NONE)
        return false;
    // Whatever the kind, 8-bit B, G, R, A in memory: a QRgb on a little-endian machine.
    png_set_expand(png);
    png_set_gray_to_rgb(png);
    png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    png_set_bgr(png);
    png_read_update_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (png_get_rowbytes(png, info) != std::size_t(width) * 4) return false;
    const int w = int((width + step - 1) / step);
    const int h = int((height + step - 1) / step);
    *out = QImage(w, h, QImage::Format_ARGB32);
    if (out->isNull()) return false;
    row->resize(std::size_t(width) * 4);
    const png_uint_32 last = png_uint_32(h - 1) * png_uint_32(step);
    for (png_uint_32 y = 0; y <= last; ++y) {
        png_read_row(png, row->data(), nullptr);
        if (y % png_uint_32(step)) continue;
        const auto* in = reinterpret_cast<const QRgb*>(row->data());
        auto* line = reinterpret_cast<QRgb*>(out->scanLine(int(y / png_uint_32(step))));
        for (int x = 0; x < w; ++x) line[x] = in[std::size_t(x) * std::size_t(step)];
    }
    return true;
}

}  // namespace

std::optional<QImage> read_png_subsampled(const fs::path& file, int step) {
    if (QSysInfo::ByteOrder != QSysInfo::LittleEndian) return std::nullopt;
    std::unique_ptr<FILE, int (*)(FILE*)> f(platform::open_for_reading(file), &std::fclose);
    if (!f) return std::nullopt;
    png_byte signature[8];
    if (std::fread(signature, 1, 8, f.get()) != 8 || png_sig_cmp(signature, 0, 8) != 0)
        return std::nullopt;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    QImage out;
    std::vector<png_byte> row;
    bool read = false;
    if (info) {
        png_init_io(png, f.get());
        png_set_sig_bytes(png, 8);
        read = read_rows(png, info, step, &out, &row);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    if (!read) return std::nullopt;
    return out;
}

QImage load_subsampled(const fs::path& file, int step) {
    if (auto quick = read_png_subsampled(file, step)) return *std::move(quick);
    return subsample(read_image(file), step);
}

void load_images(Launcher& l) {
    struct Button {
        QPixmap Launcher::*picture;
        const char* file;
        int width;
    };
    static const Button buttons[] = {
        {&Launcher::picture_run_0, "run_button_0.png", 60},
        {&Launcher::picture_save_0, "save_button_0.png", 60},
        {&Launcher::picture_new_0, "new_button_0.png", 60},
        {&Launcher::picture_delete_0, "delete_button_0.png", 60},
        {&Launcher::picture_erase_0, "erase_button_0.png", 60},
        {&Launcher::picture_rename_0, "rename_button_0.png", 60},
        {&Launcher::picture_kill_0, "kill_button_0.png", 60},
        {&Launcher::picture_download_0, "download_button_0.png", 75},
        {&Launcher::picture_history_0, "history_button_0.png", 60},
    };
    for (const auto& b : buttons)
        l.*b.picture = load_button_image(l.home_file(b.file), b.width, 25);
}

void build_splash(Launcher& l) {
    // Read a row at a time: the whole 1600 x 800 picture is never needed.
    l.picture_loading = QPixmap::fromImage(load_subsampled(l.home_file("loading.png"), 4));

    QWidget* win = make_centered_window(l, Qt::FramelessWindowHint, 400, 200);
    l.win_loading = win;
    win->setWindowTitle("load");
    set_background(win, QColor("black"));

    auto* layout = new PackLayout(win);
    auto* image_loading = new QLabel(win);
    image_loading->setObjectName("image_loading");
    image_loading->setPixmap(l.picture_loading);
    layout->pack(image_loading);
    win->show();
}

void after_first_paint(QWidget* window, int limit_ms, std::function<void()> then) {
    new FirstPaint(window, limit_ms, std::move(then));
}

void wait_until_painted(QWidget* window, int limit_ms) {
    QEventLoop loop;
    after_first_paint(window, limit_ms, [&loop] { loop.quit(); });
    loop.exec();
}

void start_up(Launcher& l) {
    l.values = current_launcher_values();
    l.settings = load_settings(l.values.var_launcher_path);

    // In the background: the network never keeps the windows waiting.
    trace("checking update..");
    check_update(l);

    const QSize screen = platform::screen_size();
    l.screen_width = screen.width();
    l.screen_height = screen.height();

    // The splash goes up first and is painted before the rest of the work, so
    // the player sees it for as long as that work lasts.
    build_splash(l);
    wait_until_painted(l.win_loading, first_paint_limit_ms);
    l.values.list_number_to_rooms = load_rooms(l.home_file("rooms.json"));
    load_images(l);
    // Before the save time is read and the folders are checked: a live folder
    // that a crash left moved aside is back in place first.
    clean_leftovers(l.values);
    start_up_history(l);
    l.values.last_time_save = file0_time(l.values.save_appdata_local);
    verification(l.values);
    // What a killed install left half-extracted goes before anything lists versions.
    try {
        clean_unpack_leftovers(l.values.Launcher_version_dir);
    } catch (const std::exception& e) {
        trace(std::string("cannot clean what an interrupted install left: ") + e.what());
    }
    trace("end of verification");
    trace("fenetre menu");
    QTimer::singleShot(0, l.win_loading, [&l] {
        run_guarded(l, [&l] { start_win_menu(l); });
        // The update check waits until the window is on screen: its work must
        // not delay that.
        if (l.win_menu)
            after_first_paint(l.win_menu, first_paint_limit_ms,
                              guarded(l, [&l] { main_window_up_for_update(l); }));
    });
}

}  // namespace marrowick
