/*
 * Makes the launcher's fixed-size windows and the two dialogs that saves and versions share, for
 * renaming and for deleting. The window makers build on one another: a dialog is a centred window
 * with a title, an Escape key and deletion on close, and the rename dialog is such a dialog with
 * its entry and button. The callers' own work comes in as callbacks, run from a button's click or
 * after a yes. Apart from the question boxes, nothing here waits for the user.
 */
#include "gui/kit/dialog_window.h"

#include <QApplication>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QWidget>

#include "base/trace.h"
#include "gui/kit/failure_handler.h"
#include "gui/kit/launcher.h"
#include "gui/kit/look.h"
#include "gui/kit/pack_layout.h"
#include "platform/paths.h"
#include "platform/sound.h"

namespace marrowick {

namespace {

QWidget* new_centered_window(Launcher& l, QWidget* parent, Qt::WindowFlags flags, int width,
                             int height) {
    auto* win = new QWidget(parent, flags);
    set_window_role(win, WindowRole::frame);
    enter_presses_focused_buttons();
    win->setFixedSize(width, height);
    const Point at = centered_window(l.screen_width, l.screen_height, width, height);
    win->move(at.x, at.y);
    return win;
}

}  // namespace

QWidget* make_centered_window(Launcher& l, Qt::WindowFlags flags, int width, int height) {
    // Belonging to the main window keeps a window above it and brings it
    // forward with it. X window managers read that only from a dialog (a
    // plain window says nothing of its parent), and a dialog is not modal.
    if (l.win_menu) return new_centered_window(l, l.win_menu, Qt::Dialog | flags, width, height);
    return new_centered_window(l, l.root, Qt::Window | flags, width, height);
}

QWidget* make_application_window(Launcher& l, int width, int height) {
    // A window of its own: on Windows a window owned by another gets neither
    // a taskbar button nor a place in Alt+Tab, and the player could not get
    // it back from behind the game.
    return new_centered_window(l, nullptr, Qt::Window, width, height);
}

QWidget* make_dialog(Launcher& l, const char* name, const QString& title, int width, int height) {
    QWidget* win = make_centered_window(l, {}, width, height);
    win->setObjectName(name);
    // new_centered_window has already given the frame role, so the dialog role has to be set after
    // it.
    set_window_role(win, WindowRole::dialog);
    // Pointers to the dialog or its children end with its closing. Qt deletes it from the event
    // loop and not inside close(), so a button's handler may close its own dialog, as
    // rename_version does.
    win->setAttribute(Qt::WA_DeleteOnClose);
    win->setWindowTitle(title);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), win);
    QObject::connect(escape, &QShortcut::activated, win, &QWidget::close);
    return win;
}

void accept_on_enter(QWidget* window, QPushButton* button) {
    // Qt counts the main Return key and the keypad's Enter as two keys, so each gets its shortcut.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* enter = new QShortcut(QKeySequence(key), window);
        // A button the keyboard went to is the one Enter presses.
        QObject::connect(enter, &QShortcut::activated, button, [window, button] {
            // The shortcut takes the key before the focused widget sees it, so a focused button
            // has to be clicked from here. With the focus in a line edit, or nowhere, the cast
            // gives null and the default button is clicked. A disabled focused button also falls
            // through to the default one.
            auto* focused = qobject_cast<QPushButton*>(QApplication::focusWidget());
            if (focused && focused->window() == window && focused->isEnabled())
                focused->click();
            else
                button->click();
        });
    }
}

QWidget* make_backdrop(QWidget* window, const char* name, const QColor& color, const Rect& r) {
    auto* frame = new QWidget(window);
    frame->setObjectName(name);
    set_background(frame, color);
    frame->setGeometry(r.x, r.y, r.width, r.height);
    // Widgets made directly in the window are siblings of this frame, so it must lie beneath them
    // or it would cover them.
    frame->lower();
    return frame;
}

QWidget* make_rename_dialog(Launcher& l, const char* name, const QString& title,
                            const char* entry_name, const QString& entry_spoken,
                            std::function<void(QWidget*, QLineEdit*)> on_rename) {
    QWidget* win = make_dialog(l, name, title, 400, 250);
    make_backdrop(win, "frame_winrename", QColor("black"),
                  place_centered(400, 250, 0.5, 0.5, 1.0, 1.0, -10, -10));

    auto* layout = new PackLayout(win);
    QLabel* label = make_label(win, "Rename", 20, QColor("white"), QColor("black"));
    label->setObjectName("label_winrename_title");
    layout->pack(label, 10);
    auto* entry = new QLineEdit(win);
    entry->setObjectName(entry_name);
    entry->setAccessibleName(entry_spoken);
    layout->pack(entry);

    QPushButton* button = make_image_button(win, "button_winrename_rename", l.picture_rename_0);
    button->setFont(system_font());
    describe_button(button, "Rename", "Rename to the name typed above");
    layout->pack(button, 10, PackLayout::Side::bottom);
    accept_on_enter(win, button);
    // Nothing here closes the dialog: on_rename does it once it has succeeded. When on_rename
    // throws, guarded reports the failure and the dialog stays with the text as typed.
    QObject::connect(
        button, &QPushButton::clicked,
        guarded(l, [win, entry, on_rename = std::move(on_rename)] { on_rename(win, entry); }));
    win->show();
    return win;
}

void delete_after_asking(
    Launcher& l, const std::filesystem::path& dir, const std::string& name, const char* kind,
    const char* missing_text, const char* question_text,
    const std::function<void(const std::filesystem::path&)>& remove, const char* what_happens,
    const std::function<bool(const std::filesystem::path&, const std::string&)>& exists) {
    // An empty `exists` counts as false, which leaves the test to the platform's own check.
    if (!(exists ? exists(dir, name) : platform::folder_entry_exists(dir, name))) {
        l.sound->play(l.home_file("sqek.wav"));
        l.dialogs->information(l.win_menu, "U stupid", missing_text);
        return;
    }
    // Worked out once, before the question: the folder shown to the player is the one removed,
    // even if the chooser changes while the box is open.
    const std::filesystem::path folder = dir / platform::path_from_utf8(name);
    // Traced before the answer is known, so this line in a trace does not mean that the folder
    // went.
    trace(std::string(kind) + " " + name + " va etre suprr");
    trace(folder.string());
    // Say exactly what goes, and let a stray Enter keep it.
    const std::string text = std::string(question_text) + "\n\n\"" + name + "\" " + what_happens +
                             "\n" + folder.string();
    if (!l.dialogs->question(l.win_menu, "Are you sure ?", QString::fromStdString(text),
                             platform::Answer::no))
        return;
    if (remove)
        remove(folder);
    else
        platform::delete_folder(folder);
}

}  // namespace marrowick
