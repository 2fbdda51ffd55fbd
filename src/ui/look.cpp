/*
 * Builds the launcher's labels and picture buttons and sets how they look, through each widget's
 * palette and font rather than style sheets. Labels take their font and two colours from the
 * helpers here, while a picture button paints its whole face itself and so ignores its palette.
 * Closing a window is handled apart, by an event filter that turns the close event into a call of
 * the given action.
 */
#include "ui/look.h"

#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QWidget>

namespace marrowick {

namespace {

// Room around a button's picture for the keyboard focus ring: the pictures
// have light borders of their own, so the ring goes outside them, past a
// black gap.
constexpr int focus_ring = 2;
// The ring takes the outer 2 pixels and the black gap the next 2, so a 32x32 picture gets a 40x40
// button.
constexpr int focus_margin = focus_ring + 2;

class PictureButton final : public QPushButton {
  public:
    using QPushButton::QPushButton;

  protected:
    // Only the picture on black, the same in every state: the styles' own
    // focus and hover tints would muddy it.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QColor black("black");
        painter.fillRect(rect(), black);
        const QSize size = iconSize();
        QPoint at((width() - size.width()) / 2, (height() - size.height()) / 2);
        // The pressed picture moves by one pixel, which the 2-pixel gap absorbs without touching
        // the ring.
        if (isDown()) at += QPoint(1, 1);
        painter.drawPixmap(at, icon().pixmap(size, devicePixelRatioF()));
        // As the toolkit's own focus frames: shown once the keyboard moved the focus.
        if (!hasFocus() || !window()->testAttribute(Qt::WA_KeyboardFocusChange)) return;
        const QColor white("white");
        const int w = width();
        const int h = height();
        painter.fillRect(0, 0, w, focus_ring, white);
        painter.fillRect(0, h - focus_ring, w, focus_ring, white);
        painter.fillRect(0, 0, focus_ring, h, white);
        painter.fillRect(w - focus_ring, 0, focus_ring, h, white);
    }
};

}  // namespace

QFont system_font(int point_size) {
    QFont font(QStringLiteral("System"));
    // Qt accepts only point sizes above zero; 0 keeps the application's default size.
    if (point_size > 0) font.setPointSize(point_size);
    return font;
}

void set_background(QWidget* widget, const QColor& color) {
    QPalette p = widget->palette();
    // Labels draw their background from Window and buttons from Button, so both are set to serve
    // either kind.
    p.setColor(QPalette::Window, color);
    p.setColor(QPalette::Button, color);
    widget->setPalette(p);
    // Without this a child widget leaves its background unpainted and its parent shows through.
    widget->setAutoFillBackground(true);
}

void set_foreground(QWidget* widget, const QColor& color) {
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::ButtonText, color);
    widget->setPalette(p);
}

QLabel* make_label(QWidget* parent, const QString& text, int point_size, const QColor& fg,
                   const QColor& bg) {
    auto* label = new QLabel(text, parent);
    label->setFont(system_font(point_size));
    set_foreground(label, fg);
    set_background(label, bg);
    return label;
}

QPushButton* make_image_button(QWidget* parent, const char* name, const QPixmap& picture) {
    auto* button = new PictureButton(parent);
    button->setObjectName(name);
    button->setIcon(picture);
    button->setIconSize(picture.size());
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(picture.size() + QSize(2 * focus_margin, 2 * focus_margin));
    return button;
}

void describe_button(QPushButton* button, const QString& name, const QString& what) {
    button->setAccessibleName(name);
    button->setAccessibleDescription(what);
    button->setToolTip(what);
}

}  // namespace marrowick

#include <QCloseEvent>

namespace marrowick {

namespace {

class CloseAction final : public QObject {
  public:
    CloseAction(QWidget* window, std::function<void()> action)
        : QObject(window), action_(std::move(action)) {}

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::Close) return false;
        // Ignoring the event keeps the window open, and returning true below keeps the event from
        // the window's own handler.
        event->ignore();
        // The action must not delete the window on the spot: this filter is its child and would go
        // while its function still runs. Use deleteLater, as quit_app does.
        action_();
        return true;
    }

  private:
    std::function<void()> action_;
};

}  // namespace

// The window owns the filter. After a second call only the newer action runs, since Qt asks the
// last installed filter first and that one stops the event.
void on_close(QWidget* window, std::function<void()> action) {
    window->installEventFilter(new CloseAction(window, std::move(action)));
}

}  // namespace marrowick
