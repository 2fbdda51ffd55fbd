/*
 * Builds the window that follows a download and hands its bar, failure label and Close button back
 * to the caller, who drives them from then on. The bar shows from the start, while the label and
 * the button are made hidden. On closing, the caller's callback runs first, and then the window is
 * hidden and deleted with its parts, so the returned pointers must not be used after that.
 */
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>

#include "base/geometry.h"
#include "gui/gameversions/download_window.h"
#include "gui/kit/dialog_window.h"
#include "gui/kit/failure_handler.h"
#include "gui/kit/launcher.h"
#include "gui/kit/look.h"
#include "gui/kit/pack_layout.h"

namespace marrowick {

ProgressWindow open_progress_window(Launcher& l, std::function<void()> closed) {
    QWidget* win = make_centered_window(l, {}, 500, 100);
    win->setObjectName("win_download");
    win->setWindowTitle("Chargement 0%");
    // deleteLater rather than delete, because this runs while the window is still handling its own
    // close.
    on_close(win, guarded(l, [win, closed = std::move(closed)] {
                 closed();
                 win->hide();
                 win->deleteLater();
             }));
    make_backdrop(win, "frame_win_download", QColor("#000000"),
                  place_centered(500, 100, 0.5, 0.5, 0.96, 0.96));

    auto* bar = new QProgressBar(win);
    bar->setObjectName("loading");
    bar->setOrientation(Qt::Horizontal);
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(false);
    bar->setFixedWidth(300);

    QLabel* failure = make_label(win, "", 10, QColor("white"), QColor("black"));
    failure->setObjectName("label_win_download_failure");
    failure->setWordWrap(true);
    failure->setAlignment(Qt::AlignCenter);
    failure->setFixedWidth(460);
    set_rect(failure, {20, 8, 460, 44});
    failure->hide();

    auto* close = new QPushButton("Close", win);
    close->setObjectName("button_win_download_close");
    close->setFont(system_font());
    QObject::connect(close, &QPushButton::clicked, win, &QWidget::close);
    close->hide();

    auto* layout = new PackLayout(win);
    layout->pack(bar, 20, PackLayout::Side::bottom);
    win->show();
    // Beside the bar, clear of the failure above it.
    const QSize button = close->sizeHint();
    // Done after show, once the layout has placed the bar. With the bar's centre at y 70 and a
    // button 24 high, the top is 70 - 12 = 58.
    set_rect(close, {410, bar->geometry().center().y() - button.height() / 2, 75, button.height()});
    return {win, bar, failure, close};
}

}  // namespace marrowick
