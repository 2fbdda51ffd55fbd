/*
 * Styles widgets through their palettes and lets a window's close request run a callback instead.
 * The label and button makers return children owned by the parent they are given. The close hook
 * is an event filter that lives as long as its window.
 */
#include "shell/look.h"

#include <QLabel>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QWidget>

namespace marrowick {

QFont system_font(int point_size) {
    QFont font(QStringLiteral("System"));
    // At 0 or below the font keeps its default size, since Qt accepts only positive point sizes.
    if (point_size > 0) font.setPointSize(point_size);
    return font;
}

void set_background(QWidget* widget, const QColor& color) {
    // Editing a copy of the current palette keeps the colours set_foreground gave, so the two may
    // be called in either order.
    QPalette p = widget->palette();
    p.setColor(QPalette::Window, color);
    p.setColor(QPalette::Button, color);
    widget->setPalette(p);
    // Without this a plain child widget would not paint its Window colour.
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
    auto* button = new QPushButton(parent);
    button->setObjectName(name);
    button->setIcon(picture);
    button->setIconSize(picture.size());
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet("QPushButton { background: black; border: none; }");
    // A null picture measures 0 by 0, which leaves a button nobody can see or click.
    button->setFixedSize(picture.size());
    return button;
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
        // Close events start out accepted; unless this one is ignored, Qt would still hide the
        // window after the filter returns true.
        event->ignore();
        action_();
        return true;
    }

  private:
    std::function<void()> action_;
};

}  // namespace

void on_close(QWidget* window, std::function<void()> action) {
    // The window owns the filter. After a second call only the newer action runs, as Qt asks the
    // latest filter first and it stops the event.
    window->installEventFilter(new CloseAction(window, std::move(action)));
}

}  // namespace marrowick
