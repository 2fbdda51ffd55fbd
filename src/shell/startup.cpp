#include "shell/startup.h"

#include <QLabel>
#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <stdexcept>
#include <string>

#include "gameversions/unpack.h"
#include "online/failure_handler.h"
#include "platform/ui_thread.h"
#include "shell/geometry.h"
#include "shell/launcher.h"
#include "shell/look.h"
#include "shell/main_window.h"
#include "shell/pack_layout.h"
#include "shell/trace.h"
#include "slots/swap.h"

namespace fs = std::filesystem;

namespace marrowick {

namespace {

QImage read_image(const fs::path& file) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec))
        throw std::runtime_error("cannot load the image " + file.string() + ": no such file");
    QImage image(QString::fromStdString(file.string()));
    if (image.isNull())
        throw std::runtime_error("cannot load the image " + file.string() +
                                 ": not a readable picture");
    return image;
}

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
    };
    for (const auto& b : buttons)
        l.*b.picture = load_button_image(l.home_file(b.file), b.width, 25);
}

void build_splash(Launcher& l) {
    l.picture_loading = QPixmap::fromImage(subsample(read_image(l.home_file("loading.png")), 4));

    auto* win = new QWidget(l.root, Qt::Window | Qt::FramelessWindowHint);
    l.win_loading = win;
    win->setWindowTitle("load");
    win->setFixedSize(400, 200);
    const Point at = centered_window(l.screen_width, l.screen_height, 400, 200);
    win->move(at.x, at.y);
    set_background(win, QColor("black"));

    auto* layout = new PackLayout(win);
    auto* image_loading = new QLabel(win);
    image_loading->setObjectName("image_loading");
    image_loading->setPixmap(l.picture_loading);
    layout->pack(image_loading);
    win->show();
}

void start_up(Launcher& l) {
    l.values = current_launcher_values();
    l.settings = load_settings(l.values.var_launcher_path);

    trace("checking update..");
    check_update(l);

    l.values.list_number_to_rooms = load_rooms(l.home_file("rooms.json"));
    load_images(l);

    const QSize screen = platform::screen_size();
    l.screen_width = screen.width();
    l.screen_height = screen.height();

    build_splash(l);
    // Before the save time is read and the folders are checked: a live folder
    // that a crash left moved aside is back in place first.
    clean_leftovers(l.values);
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
    QTimer::singleShot(0, l.win_loading, guarded(l, [&l] { start_win_menu(l); }));
}

}  // namespace marrowick
