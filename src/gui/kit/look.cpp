#include "gui/kit/look.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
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

class EnterPresses final : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
            (key->modifiers() & ~Qt::KeypadModifier) || key->isAutoRepeat())
            return false;
        auto* button = qobject_cast<QPushButton*>(watched);
        // A message box presses its own buttons, its default one included.
        if (!button || !button->hasFocus() || !button->isEnabled() ||
            qobject_cast<QMessageBox*>(button->window()))
            return false;
        button->click();
        return true;
    }
};

constexpr char window_role_property[] = "marrowick_window_role";

// A top-level plain widget of the launcher's, with the role it was given.
class WindowAccessible final : public QAccessibleWidget {
  public:
    explicit WindowAccessible(QWidget* window) : QAccessibleWidget(window, QAccessible::Window) {}
    // Read at each ask: the role may be set after the window was first seen.
    QAccessible::Role role() const override {
        switch (WindowRole(widget()->property(window_role_property).toInt())) {
            case WindowRole::dialog:
                return QAccessible::Dialog;
            case WindowRole::alert:
                return QAccessible::AlertMessage;
            case WindowRole::frame:
                break;
        }
        return QAccessible::Window;
    }
};

QAccessibleInterface* window_accessible(const QString& class_name, QObject* object) {
    if (class_name != QLatin1String("QWidget") || !object || !object->isWidgetType() ||
        !object->property(window_role_property).isValid())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    return widget->isWindow() ? new WindowAccessible(widget) : nullptr;
}

}  // namespace

void enter_presses_focused_buttons() {
    static bool installed = false;
    if (installed || !qApp) return;
    installed = true;
    qApp->installEventFilter(new EnterPresses(qApp));
}

void set_window_role(QWidget* window, WindowRole role) {
    static bool installed = false;
    if (!installed) {
        installed = true;
        QAccessible::installFactory(window_accessible);
    }
    window->setProperty(window_role_property, int(role));
}

void announce(QWidget* window) {
    set_window_role(window, WindowRole::alert);
    window->show();
    // Qt tells no screen reader of a tooltip-type window showing, and AT-SPI
    // passes no alert on: on Linux a reader learns of the notice by its showing.
    QAccessibleEvent showing(window, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&showing);
    QAccessibleEvent alert(window, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

QFont system_font(int point_size) {
    QFont font(QStringLiteral("System"));
    if (point_size > 0) font.setPointSize(point_size);
    return font;
}

void set_background(QWidget* widget, const QColor& color) {
    QPalette p = widget->palette();
    p.setColor(QPalette::Window, color);
    p.setColor(QPalette::Button, color);
    widget->setPalette(p);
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

void name_chooser(QComboBox* chooser, const QString& name) {
    chooser->setAccessibleName(name);
    if (QLineEdit* text = chooser->lineEdit()) text->setAccessibleName(name);
}

QPushButton* make_text_button(QWidget* parent, const char* name, const QString& text) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setFont(system_font());
    button->setStyleSheet(
        "QPushButton { color: white; background: black; border: 1px solid white;"
        " padding: 4px 16px; }"
        "QPushButton:focus { border: 2px solid white; }"
        "QPushButton:disabled { color: gray; border-color: gray; }");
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
        event->ignore();
        action_();
        return true;
    }

  private:
    std::function<void()> action_;
};

}  // namespace

void on_close(QWidget* window, std::function<void()> action) {
    window->installEventFilter(new CloseAction(window, std::move(action)));
}

}  // namespace marrowick
