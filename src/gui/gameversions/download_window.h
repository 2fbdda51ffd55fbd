#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>

#include "gameversions/install.h"
#include "gameversions/progress.h"
#include "gui/kit/launcher.h"
#include "gui/kit/worker.h"
#include "launcher/settings.h"

namespace marrowick {

class DownloadLink;

// Everything one install's worker uses, owned by the worker.
struct DownloadContext {
    std::filesystem::path home;
    std::filesystem::path versions_dir;
    std::vector<std::filesystem::path> save_folders;  // the saves and the live save folder
    Settings settings;
    std::shared_ptr<UiChannel<DownloadLink>> ui;
    std::shared_ptr<ProgressSlot> progress;
    std::shared_ptr<std::atomic<bool>> abandon;  // set when the link goes
    std::shared_ptr<std::atomic<bool>> running;  // cleared as the worker ends
};

// The worker of one install, run on its own thread: closes the New version
// dialog, opens the progress window, downloads and installs the tag's archive
// under the name `nom_de_version`, then refreshes the main window. Too little
// room closes the progress window and says so in a box; any other failure is
// said in the progress window, and described on standard error.
void start_win_download(std::string nom_de_version, std::string version_selected,
                        DownloadContext context);

// The progress window of an install, "Chargement 0%" over its bar, with room
// above it for the reason of a failure and beside it for a Close button, both
// hidden until then. Closing it runs `closed` and ends that window only,
// never the launcher.
struct ProgressWindow {
    QWidget* window = nullptr;
    QProgressBar* bar = nullptr;
    QLabel* failure = nullptr;
    QPushButton* close = nullptr;
};
ProgressWindow open_progress_window(Launcher& l, std::function<void()> closed);

// The UI end of one install: the New version dialog and the progress window.
// Lives on the UI thread, as a child of the launcher's root.
class DownloadLink final : public QObject {
  public:
    DownloadLink(Launcher& l, QWidget* new_version_dialog)
        : QObject(l.root), launcher(l), dialog(new_version_dialog) {}

    void close_dialog() {
        if (dialog) dialog->close();
    }

    void open_window() {
        // The player closing it gives up the install: the worker stops at its
        // next step, and what it downloaded goes.
        // The window may outlive the link.
        const ProgressWindow opened =
            open_progress_window(launcher, [stop = worker.abandon] { stop->store(true); });
        window = opened.window;
        loading = opened.bar;
        failure = opened.failure;
        close_button = opened.close;
    }

    void show_progress() {
        const ProgressView view = progress->take();
        if (loading) loading->setValue(std::clamp(view.bar, 0, 100));
        if (window) window->setWindowTitle(QString::fromStdString(view.title));
    }

    // The install is over and failed: the window says why and may be closed.
    void show_failure(const std::string& why) {
        if (!window || !failure || !close_button) return;
        failure->setText(QString::fromStdString("The install failed: " + why));
        failure->show();
        close_button->show();
        close_button->setFocus();
    }

    void close_window() {
        // Not close(): that is the player's way of giving the install up.
        if (!window) return;
        window->hide();
        window->deleteLater();
    }

    Launcher& launcher;
    QPointer<QWidget> dialog;
    QPointer<QWidget> window;
    QPointer<QProgressBar> loading;
    QPointer<QLabel> failure;
    QPointer<QPushButton> close_button;
    std::shared_ptr<ProgressSlot> progress = std::make_shared<ProgressSlot>();
    // The install's thread; whatever ends the link (the install's end, the
    // launcher's) cuts it off from the windows and tells it to stop.
    Worker<DownloadLink> worker{this};
};

}  // namespace marrowick
