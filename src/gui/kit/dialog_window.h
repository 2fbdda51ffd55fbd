#pragma once

#include <QColor>
#include <QString>
#include <Qt>
#include <filesystem>
#include <functional>
#include <string>

#include "base/geometry.h"

class QLineEdit;
class QPushButton;
class QWidget;

namespace marrowick {

struct Launcher;

// A top-level window of a fixed size, centred on the screen: a child of the
// main window once there is one (transient for it, above it), else of root.
QWidget* make_centered_window(Launcher& l, Qt::WindowFlags flags, int width, int height);

// The main window's frame: the same, but a top-level window with no parent,
// the program's own window for the taskbar and the window manager.
QWidget* make_application_window(Launcher& l, int width, int height);

// A fixed-size window of its own beside the main window, centred on the
// screen, closed by Escape, deleted once closed.
QWidget* make_dialog(Launcher& l, const char* name, const QString& title, int width, int height);

// Makes Enter (either key) anywhere in `window` press `button`.
void accept_on_enter(QWidget* window, QPushButton* button);

// A plain frame of one colour under every other widget of a window.
QWidget* make_backdrop(QWidget* window, const char* name, const QColor& color, const Rect& r);

// The rename dialog of saves and versions: a "Rename" title, an empty entry
// named `entry_name` (`entry_spoken` to a screen reader) and the rename picture button, which hands
// this dialog's window and entry to `on_rename`.
QWidget* make_rename_dialog(Launcher& l, const char* name, const QString& title,
                            const char* entry_name, const QString& entry_spoken,
                            std::function<void(QWidget*, QLineEdit*)> on_rename);

// The delete command of saves and versions: a name that is no folder of `dir`
// gets the squeak and the "U stupid" box saying `missing_text`; otherwise it
// traces `kind` + " " + name + " va etre suprr" and the folder, asks
// `question_text` followed by the name and the folder that will go (No is the
// default answer), and on yes deletes the folder with everything in it, or
// hands it to `remove` when given (`what_happens` then says what it does).
// `exists`, when given, says which names are folders of `dir` it deletes.
void delete_after_asking(
    Launcher& l, const std::filesystem::path& dir, const std::string& name, const char* kind,
    const char* missing_text, const char* question_text,
    const std::function<void(const std::filesystem::path&)>& remove = {},
    const char* what_happens = "will be deleted, with everything in its folder:",
    const std::function<bool(const std::filesystem::path&, const std::string&)>& exists = {});

}  // namespace marrowick
