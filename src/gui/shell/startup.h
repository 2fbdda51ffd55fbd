#pragma once

#include <QImage>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "gui/kit/first_paint.h"
#include "gui/kit/pictures.h"

class QWidget;

namespace marrowick {

struct Launcher;

// The main window's icon, in the launcher's folder.
inline constexpr char window_icon_file[] = "icon.ico";
// Held by the launcher running from the home.
inline constexpr char instance_lock_file[] = ".marrowick.lock";

// Start-up work that needs no window, begun on a thread of its own before the
// application object exists so that it runs beside Qt's own start-up: the
// pictures start-up shows and the window icon are decoded, and the system's
// fonts read.
class EarlyStart {
  public:
    // `home`: the launcher's folder, where its pictures are.
    explicit EarlyStart(const std::filesystem::path& home);
    // Waits for the thread.
    ~EarlyStart();
    EarlyStart(const EarlyStart&) = delete;
    EarlyStart& operator=(const EarlyStart&) = delete;

    // The application object exists: Qt's list of fonts can be made too.
    void application_ready();
    // The picture decoded for `file`, waiting for the decoding to end; nothing
    // when it could not be read or was not asked for. Each is given once.
    std::optional<QImage> take_picture(const std::filesystem::path& file);
    // The same for the pictures of the window icon `file`.
    std::optional<std::vector<QImage>> take_icon_pictures(const std::filesystem::path& file);

  private:
    enum class Application { coming, ready, never };
    std::vector<PictureRequest> wanted_;
    std::vector<std::optional<QImage>> decoded_;
    std::filesystem::path icon_file_;
    std::optional<std::vector<QImage>> icon_pictures_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool pictures_done_ = false;
    Application application_ = Application::coming;
    std::thread thread_;
};

// Loads the button images in their order, at their display sizes; those
// `early` decoded are taken from it, with the window icon.
void load_images(Launcher& launcher, EarlyStart* early = nullptr);

// The splash window `win_loading`, shown.
void build_splash(Launcher& launcher, EarlyStart* early = nullptr);

// Brings the launcher's window (the splash while there is no main window) to
// the front with the keyboard, out of the taskbar if need be: a launcher
// started again in the same home asked for it.
void come_forward(Launcher& launcher);

// Runs the whole start-up on the UI thread; the caller enters the UI loop.
void start_up(Launcher& launcher, EarlyStart* early = nullptr);

}  // namespace marrowick
