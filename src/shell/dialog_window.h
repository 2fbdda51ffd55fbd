#pragma once

#include <QColor>
#include <QString>
#include <functional>

#include "shell/geometry.h"

class QLineEdit;
class QWidget;

namespace marrowick {

struct Launcher;

// A fixed-size window of its own beside the main window, centred on the
// screen, deleted once closed.
QWidget* make_dialog(Launcher& l, const char* name, const QString& title, int width, int height);

// A plain frame of one colour under every other widget of a window.
QWidget* make_backdrop(QWidget* window, const char* name, const QColor& color, const Rect& r);

// The rename dialog of saves and versions: a "Rename" title, an empty entry
// named `entry_name` and the rename picture button, which hands this dialog's
// window and entry to `on_rename`.
QWidget* make_rename_dialog(Launcher& l, const char* name, const QString& title,
                            const char* entry_name,
                            std::function<void(QWidget*, QLineEdit*)> on_rename);

}  // namespace marrowick
