#include "gui/shell/startup.h"

#include <QLabel>
#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "base/geometry.h"
#include "base/trace.h"
#include "gui/kit/dialog_window.h"
#include "gui/kit/failure_handler.h"
#include "gui/kit/first_paint.h"
#include "gui/kit/launcher.h"
#include "gui/kit/look.h"
#include "gui/kit/pack_layout.h"
#include "gui/kit/pictures.h"
#include "gui/online/update_check_ui.h"
#include "gui/shell/main_window.h"
#include "gui/slots/history_window.h"
#include "platform/files.h"
#include "platform/qt/fonts.h"
#include "platform/qt/second_start.h"
#include "platform/qt/ui_thread.h"
#include "slots/home_id.h"
#include "slots/swap.h"

namespace fs = std::filesystem;

namespace marrowick {

namespace {

// The pictures start-up shows, the splash first.
struct StartUpPicture {
    QPixmap Launcher::*picture;
    const char* file;
    int step;
    QSize size;
};

// The splash, read a row at a time: the whole 1600 x 800 picture is never needed.
constexpr StartUpPicture splash_picture = {&Launcher::picture_loading, "loading.png", 4, {}};

constexpr StartUpPicture button_pictures[] = {
    {&Launcher::picture_run_0, "run_button_0.png", 1, {60, 25}},
    {&Launcher::picture_save_0, "save_button_0.png", 1, {60, 25}},
    {&Launcher::picture_new_0, "new_button_0.png", 1, {60, 25}},
    {&Launcher::picture_delete_0, "delete_button_0.png", 1, {60, 25}},
    {&Launcher::picture_erase_0, "erase_button_0.png", 1, {60, 25}},
    {&Launcher::picture_rename_0, "rename_button_0.png", 1, {60, 25}},
    {&Launcher::picture_kill_0, "kill_button_0.png", 1, {60, 25}},
    {&Launcher::picture_download_0, "download_button_0.png", 1, {75, 25}},
    {&Launcher::picture_history_0, "history_button_0.png", 1, {60, 25}},
    {&Launcher::picture_export_0, "export_button_0.png", 1, {60, 25}},
    {&Launcher::picture_import_0, "import_button_0.png", 1, {60, 25}},
};

PictureRequest request_of(const fs::path& home, const StartUpPicture& p) {
    return {home / platform::path_from_utf8(p.file), p.step, p.size};
}

// Decoded ahead when it could be; otherwise here, where a bad file fails start-up.
void load_start_up_picture(Launcher& l, EarlyStart* early, const StartUpPicture& p) {
    const PictureRequest request = request_of(l.values.var_launcher_path, p);
    std::optional<QImage> image;
    if (early) image = early->take_picture(request.file);
    l.*p.picture = QPixmap::fromImage(image ? *std::move(image) : load_picture(request));
}

}  // namespace

EarlyStart::EarlyStart(const fs::path& home) {
    wanted_.push_back(request_of(home, splash_picture));
    for (const StartUpPicture& p : button_pictures) wanted_.push_back(request_of(home, p));
    decoded_.resize(wanted_.size());
    icon_file_ = home / platform::path_from_utf8(window_icon_file);
    thread_ = std::thread([this] {
        // What libpng does not read is read again on the UI thread, which
        // says what is wrong with it.
        try {
            for (std::size_t i = 0; i < wanted_.size(); ++i)
                decoded_[i] = read_png_picture(wanted_[i]);
            icon_pictures_ = read_icon_pictures(icon_file_);
        } catch (const std::exception&) {
        }
        std::unique_lock lock(mutex_);
        pictures_done_ = true;
        changed_.notify_all();
        lock.unlock();
        platform::read_font_configuration();
        lock.lock();
        changed_.wait(lock, [this] { return application_ != Application::coming; });
        if (application_ == Application::never) return;
        lock.unlock();
        platform::list_fonts();
    });
}

EarlyStart::~EarlyStart() {
    {
        const std::lock_guard lock(mutex_);
        if (application_ == Application::coming) application_ = Application::never;
    }
    changed_.notify_all();
    thread_.join();
}

void EarlyStart::application_ready() {
    const std::lock_guard lock(mutex_);
    application_ = Application::ready;
    changed_.notify_all();
}

std::optional<QImage> EarlyStart::take_picture(const fs::path& file) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return pictures_done_; });
    for (std::size_t i = 0; i < wanted_.size(); ++i)
        if (wanted_[i].file == file) return std::exchange(decoded_[i], std::nullopt);
    return std::nullopt;
}

std::optional<std::vector<QImage>> EarlyStart::take_icon_pictures(const fs::path& file) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return pictures_done_; });
    if (file != icon_file_) return std::nullopt;
    return std::exchange(icon_pictures_, std::nullopt);
}

void load_images(Launcher& l, EarlyStart* early) {
    for (const StartUpPicture& p : button_pictures) load_start_up_picture(l, early, p);
    if (early)
        if (const auto pictures = early->take_icon_pictures(l.home_file(window_icon_file)))
            main_window(l).window_icon_pictures = *std::move(pictures);
}

void build_splash(Launcher& l, EarlyStart* early) {
    load_start_up_picture(l, early, splash_picture);

    QWidget* win = make_centered_window(l, Qt::FramelessWindowHint, 400, 200);
    main_window(l).win_loading = win;
    win->setWindowTitle("load");
    set_background(win, QColor("black"));

    // The window is mapped before its picture is added: showing a child first
    // would have Qt open its accessibility bridge (a wait on the desktop bus)
    // before the map is even asked for, while now the server maps the window
    // during that wait. The picture is there for the first paint all the same.
    win->show();
    auto* layout = new PackLayout(win);
    auto* image_loading = new QLabel(win);
    image_loading->setObjectName("image_loading");
    image_loading->setPixmap(l.picture_loading);
    layout->pack(image_loading);
    image_loading->show();
}

void come_forward(Launcher& l) {
    QWidget* win = l.win_menu ? l.win_menu : main_window(l).win_loading;
    if (!win) return;
    trace("started again in this folder: the window comes to the front");
    win->setWindowState(win->windowState() & ~Qt::WindowMinimized);
    win->show();
    win->raise();
    win->activateWindow();
}

void start_up(Launcher& l, EarlyStart* early) {
    l.values = current_launcher_values();
    // A second launcher in the same home would take what the first is
    // writing for the leftovers of a crash, and delete it.
    l.instance_lock.reset();
    l.instance_lock = std::make_unique<platform::InstanceLock>(l.home_file(instance_lock_file));
    const QString channel = platform::second_start_channel(l.values.var_launcher_path);
    if (!l.instance_lock->held()) {
        trace("another launcher runs from this folder");
        // Its window is what the player wants: brought to the front, it says
        // more than a box would. A launcher that does not answer gets the box.
        if (platform::ask_first_to_come_forward(channel)) {
            trace("its window comes to the front");
            QTimer::singleShot(0, l.root, [&l] { quit_app(l); });
            return;
        }
        l.dialogs->information(
            message_box_parent(l), "Already running",
            QString::fromStdString("Marrowick is already running from " +
                                   platform::utf8(l.values.var_launcher_path) +
                                   ".\nUse its window: two launchers on the same saves would "
                                   "get in each other's way."));
        QTimer::singleShot(0, l.root, [&l] { quit_app(l); });
        return;
    }
    if (!platform::listen_for_second_starts(l.root, channel, [&l] { come_forward(l); }))
        trace("a launcher started again in this folder cannot bring this one forward");
    l.settings = load_settings(l.values.var_launcher_path);

    // In the background: the network never keeps the windows waiting.
    trace("checking update..");
    check_update(l);

    const QSize screen = platform::screen_size();
    l.screen_width = screen.width();
    l.screen_height = screen.height();

    // The splash goes up first and is painted before the rest of the work, so
    // the player sees it for as long as that work lasts.
    build_splash(l, early);
    wait_until_painted(main_window(l).win_loading, first_paint_limit_ms);
    l.values.list_number_to_rooms = load_rooms(l.home_file("rooms.json"));
    load_images(l, early);
    // Before the save time is read and the folders are checked: a live folder
    // that a crash left moved aside is back in place first, and what a killed
    // install left half-extracted is gone before anything lists versions.
    clean_leftovers(l.values);
    start_up_history(l);
    l.values.last_time_save = file0_time(l.values.save_appdata_local);
    verification(l.values);
    try {
        keep_home_id(l.values);
    } catch (const std::exception& e) {
        // Without an id this home's Runs record no home, and every home copies back as before.
        trace(std::string("cannot keep this home's id: ") + e.what());
    }
    trace("end of verification");
    trace("fenetre menu");
    QTimer::singleShot(0, main_window(l).win_loading, [&l] {
        run_guarded(l, [&l] { start_win_menu(l); });
        // The update check waits until the window is on screen: its work must
        // not delay that.
        if (l.win_menu)
            after_first_paint(l.win_menu, first_paint_limit_ms,
                              guarded(l, [&l] { main_window_up_for_update(l); }));
    });
}

}  // namespace marrowick
