#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QWidget;
class QLabel;
class QPixmap;
class QPushButton;

namespace marrowick {

// The launcher's look: fonts of the "System" family at point sizes, colours by
// name or "#RRGGBB".
QFont system_font(int point_size = 0);
void set_background(QWidget* widget, const QColor& color);
void set_foreground(QWidget* widget, const QColor& color);
QLabel* make_label(QWidget* parent, const QString& text, int point_size, const QColor& fg,
                   const QColor& bg);

// A borderless button showing only `picture` on black, sized to the picture.
QPushButton* make_image_button(QWidget* parent, const char* name, const QPixmap& picture);

}  // namespace marrowick

#include <functional>

namespace marrowick {

// Makes closing `window` (title bar, window manager) run `action` instead.
void on_close(QWidget* window, std::function<void()> action);

}  // namespace marrowick
