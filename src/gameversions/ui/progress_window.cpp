/*
 * Builds the window that shows how far an install has come, and returns it with its bar so that
 * DownloadLink can update both. It runs on the UI thread, in work posted by the install's worker.
 */
#include <QProgressBar>
#include <QWidget>

#include "base/geometry.h"
#include "gameversions/ui/download_window.h"
#include "ui/dialog_window.h"
#include "ui/failure_handler.h"
#include "ui/launcher.h"
#include "ui/look.h"
#include "ui/pack_layout.h"

namespace marrowick {

ProgressWindow open_progress_window(Launcher& l) {
    QWidget* win = make_centered_window(l, {}, 500, 100);
    win->setObjectName("win_download");
    win->setWindowTitle("Chargement 0%");
    // Closing it ends the whole launcher, and the download with it.
    on_close(win, guarded(l, [&l] { quit_app(l); }));
    make_backdrop(win, "frame_win_download", QColor("#000000"),
                  place_centered(500, 100, 0.5, 0.5, 0.96, 0.96));

    auto* bar = new QProgressBar(win);
    bar->setObjectName("loading");
    bar->setOrientation(Qt::Horizontal);
    // Matches show_progress(), which clamps the percentage to 0 to 100.
    bar->setRange(0, 100);
    bar->setValue(0);
    // The percentage is shown in the window's title instead.
    bar->setTextVisible(false);
    bar->setFixedWidth(300);
    auto* layout = new PackLayout(win);
    layout->pack(bar, 20, PackLayout::Side::bottom);
    win->show();
    return {win, bar};
}

}  // namespace marrowick
