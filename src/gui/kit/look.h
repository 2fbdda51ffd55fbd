#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QWidget;
class QComboBox;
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

// A borderless button showing only `picture` on black, a few pixels larger
// than the picture: a white ring there shows the keyboard focus.
QPushButton* make_image_button(QWidget* parent, const char* name, const QPixmap& picture);

// A button of plain text, white on black in a white frame like the rest of
// the launcher; greyed while it cannot be pressed.
QPushButton* make_text_button(QWidget* parent, const char* name, const QString& text);

// What a picture button is called by a screen reader (`name`) and what it
// does, said by its tooltip and to a screen reader.
void describe_button(QPushButton* button, const QString& name, const QString& what);

// Enter (either key) presses the focused button in every window of the
// launcher, as Space does; the message boxes keep their own handling. Once a run.
void enter_presses_focused_buttons();

// What a screen reader calls a top-level window of the launcher: a frame, a
// dialog, or an alert (which it reads out as it appears). Plain top-level
// widgets are otherwise a "filler". Given before anything else is set on it.
enum class WindowRole { frame, dialog, alert };
void set_window_role(QWidget* window, WindowRole role);

// Shows the notice `window` as an alert, which a screen reader reads out with
// its texts as it appears. A screen reader's view of a window is made once,
// at the first change it hears of (its title set, its showing): give the
// window its role with `set_window_role` as soon as it is made.
void announce(QWidget* window);

// What a screen reader calls the editable chooser `chooser`: its text box is
// named too, as a reader names an editable chooser by its current text.
void name_chooser(QComboBox* chooser, const QString& name);

}  // namespace marrowick

#include <functional>

namespace marrowick {

// Makes closing `window` (title bar, window manager) run `action` instead.
void on_close(QWidget* window, std::function<void()> action);

}  // namespace marrowick
