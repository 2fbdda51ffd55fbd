/*
 * Builds the window that lists either the snapshots of one save slot or the erased slots in the
 * trash, and puts the chosen row back. It also does the history upkeep at start-up and after a
 * copy back from the live save folder. The window's widgets, its slot, the trash flag and the row
 * ids sit in one shared HistoryWindow, which the button callbacks keep alive. The view buttons set
 * the flag and call fill_history, which rebuilds the rows and ids together; restore_chosen reads
 * the same flag and ids, then calls fill_history again.
 */
#include "slots/ui/history_window.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <ctime>
#include <memory>
#include <system_error>

#include "base/trace.h"
#include "platform/file_tree.h"
#include "platform/processes.h"
#include "platform/system.h"
#include "slots/slot_store.h"
#include "slots/summary.h"
#include "slots/ui/slots_ui.h"
#include "ui/dialog_window.h"
#include "ui/failure_handler.h"
#include "ui/launcher.h"
#include "ui/look.h"

namespace fs = std::filesystem;

namespace marrowick {

namespace {

// Seconds are the finest unit shown. The pattern gives 19 characters for a four-digit year, as in
// "2024-03-05 14:07:09", so 32 bytes hold it with its terminator.
std::string local_time_text(Clock::time_point t) {
    const std::tm tm = platform::local_time(Clock::to_time_t(t));
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

// The time the game wrote this save: its "file0", when there is one.
Clock::time_point save_time(const fs::path& folder, Clock::time_point fallback) {
    const platform::EntryInfo st = platform::entry_info(folder / "file0");
    if (st.kind != platform::EntryKind::file) return fallback;
    // The cast is explicit because the clock's tick may be coarser than a nanosecond; whatever is
    // finer than a tick is dropped.
    return Clock::time_point(
        std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(st.modified_ns)));
}

// The slot the live folder belongs to, if its marker can be read.
std::optional<std::string> live_slot(const LauncherValues& v) {
    std::error_code ec;
    // With an error code given, a status that cannot be read does not throw but counts as no
    // marker. The link itself is looked at, so a marker that is a dangling link passes here and is
    // left to read_marker.
    if (!fs::exists(fs::symlink_status(v.save_appdata_local / marker_file_name, ec)))
        return std::nullopt;
    try {
        return read_marker(v.save_appdata_local);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void show_status(HistoryWindow& w, const std::string& text) {
    w.status->setText(QString::fromStdString(text));
    w.status->setToolTip(QString::fromStdString(text));
}

QPushButton* make_text_button(QWidget* parent, const char* name, const QString& text) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setFont(system_font());
    // White on black like the rest of the launcher; a greyed button is the view shown.
    button->setStyleSheet(
        "QPushButton { color: white; background: black; border: 1px solid white;"
        " padding: 4px 16px; }"
        "QPushButton:focus { border: 2px solid white; }"
        "QPushButton:disabled { color: gray; border-color: gray; }");
    return button;
}

}  // namespace

// The three values are matched by position: hours, then days, then months. Reordering the fields
// of Retention would silently change what pruning keeps.
Retention retention_of(const Settings& s) {
    return {s.history_all_hours, s.history_daily_days, s.history_monthly_months};
}

void start_up_history(Launcher& l) {
    // One reading of the clock serves every step, so repair, trash, pruning and recovery judge
    // ages against the same moment.
    const Clock::time_point now = l.now();
    repair_history_and_trash(l.values, now);
    empty_old_trash(l.values, l.settings.trash_days, now);
    std::error_code ec;
    // No history folder means nothing to prune. A link in its place is not followed, since
    // symlink_status does not report it as a directory.
    if (fs::is_directory(fs::symlink_status(history_root(l.values), ec))) {
        // The first slot that fails ends the pruning of those after it, but the recovery below
        // still runs.
        try {
            for (const std::string& slot : platform::list_folders(history_root(l.values)))
                prune_history(l.values, slot, retention_of(l.settings), now);
        } catch (const std::exception& e) {
            trace(std::string("cannot prune the history: ") + e.what());
        }
    }
    try {
        std::string problem;
        recover_live_progress(l.values, now, &problem);
    } catch (const std::exception& e) {
        // The live folder stays as it is: Run keeps it before it swaps.
        trace(std::string("cannot copy back the live save folder: ") + e.what());
    }
}

// Pruning runs only when the copy named a slot and took a snapshot, as otherwise that slot's
// history has not grown. The problem text is passed on in either case; an empty one is ignored.
void after_copy_back(Launcher& l, const CopyBack& result) {
    if (result.slot && result.snapshot)
        prune_history(l.values, *result.slot, retention_of(l.settings), l.now());
    tell_history_problem(l, result.history_problem);
}

void tell_history_problem(Launcher& l, const std::string& problem) {
    if (problem.empty() || l.history_problem_told) return;
    // Set before the box is posted, so a second problem that arrives before the timer fires does
    // not queue another box.
    l.history_problem_told = true;
    // Posted to the event loop, so the caller finishes its work before the box waits for an
    // answer. The text is captured by value because the caller's string may be gone by then.
    QTimer::singleShot(0, message_box_parent(l), guarded(l, [&l, problem] {
                           l.dialogs->information(message_box_parent(l), "History stopped",
                                                  QString::fromStdString(problem));
                       }));
}

std::string history_line(const fs::path& folder, Clock::time_point kept,
                         const nlohmann::json& rooms) {
    std::string line = local_time_text(save_time(folder, kept)) + "   ";
    try {
        // The folder's parent and last name stand in for a saves folder and a slot name, so a
        // snapshot or trash entry is summarized just as a slot is.
        const SlotSummary s =
            summarize_slot(folder.parent_path(), folder.filename().string(), rooms);
        if (s.location.empty() && s.lv.empty()) return line + s.name;
        return line + s.location + "  \xc2\xb7  " + s.route + "  \xc2\xb7  " + s.name +
               "  \xc2\xb7  " + s.lv;
    } catch (const std::exception&) {
        // The row stays, with its time, when the summary fails: the caller adds an id for it
        // either way, and it can still be chosen.
        return line + "(its undertale.ini cannot be read)";
    }
}

void open_history(Launcher& l) {
    auto w = std::make_shared<HistoryWindow>();
    // Read once, on opening: a later choice in the main window does not change which slot this
    // window shows or restores.
    w->slot = l.combobox_winmenu_saveslist->currentText().toStdString();
    // With no such slot there is no history to show, so the window opens on the trash.
    w->trash = !slot_exists(l.values.Launcher_save_dir, w->slot);
    w->window = make_dialog(l, "win_history", "History", 640, 420);
    set_background(w->window, QColor("black"));

    auto* layout = new QVBoxLayout(w->window);
    w->title = make_label(w->window, "", 20, QColor("white"), QColor("black"));
    w->title->setObjectName("label_win_history_title");
    w->title->setTextFormat(Qt::PlainText);
    layout->addWidget(w->title, 0, Qt::AlignHCenter);

    auto* views = new QHBoxLayout;
    w->show_history = make_text_button(w->window, "button_win_history_history", "History");
    w->show_trash = make_text_button(w->window, "button_win_history_trash", "Trash");
    views->addWidget(w->show_history);
    views->addWidget(w->show_trash);
    layout->addLayout(views);

    w->list = new QListWidget(w->window);
    w->list->setObjectName("list_win_history");
    w->list->setFont(system_font());
    w->list->setStyleSheet(
        "QListWidget { background: black; color: white; border: 1px solid white; }"
        "QListWidget::item:selected { background: white; color: black; }");
    layout->addWidget(w->list, 1);

    w->status = make_label(w->window, "", 0, QColor("white"), QColor("black"));
    w->status->setObjectName("label_win_history_status");
    w->status->setTextFormat(Qt::PlainText);
    w->status->setWordWrap(true);
    layout->addWidget(w->status);

    w->restore = make_text_button(w->window, "button_win_history_restore", "Restore");
    layout->addWidget(w->restore, 0, Qt::AlignHCenter);

    QObject::connect(w->show_history, &QPushButton::clicked, guarded(l, [&l, w] {
                         w->trash = false;
                         show_status(*w, "");
                         fill_history(l, *w);
                     }));
    QObject::connect(w->show_trash, &QPushButton::clicked, guarded(l, [&l, w] {
                         w->trash = true;
                         show_status(*w, "");
                         fill_history(l, *w);
                     }));
    QObject::connect(w->restore, &QPushButton::clicked,
                     guarded(l, [&l, w] { restore_chosen(l, *w); }));
    // The window owns its state: it goes when the window does.
    QObject::connect(w->window, &QObject::destroyed, [w] { w->window = nullptr; });

    // Comes after every widget is made, because it sets the title, both view buttons, the list and
    // the Restore button.
    fill_history(l, *w);
    w->window->show();
    w->list->setFocus();
}

// Row i of the list always belongs to ids[i], so both are cleared and filled in step. The status
// text is left alone, which lets restore_chosen set its message after the refill.
void fill_history(Launcher& l, HistoryWindow& w) {
    w.list->clear();
    w.ids.clear();
    // In the trash view both buttons are grey when the slot does not exist. Restoring that slot
    // under its own name enables History at the next fill.
    w.show_history->setEnabled(w.trash && slot_exists(l.values.Launcher_save_dir, w.slot));
    w.show_trash->setEnabled(!w.trash);
    const nlohmann::json& rooms = l.values.list_number_to_rooms;
    if (w.trash) {
        w.title->setText("Trash");
        w.window->setWindowTitle("Trash");
        for (const TrashEntry& e : list_trash(l.values)) {
            w.list->addItem(QString::fromStdString(
                "\"" + printable_name(e.name) + "\"   erased " + local_time_text(e.erased) +
                "\n    " + history_line(trash_slot_folder(l.values, e.id), e.erased, rooms)));
            w.ids.push_back(e.id);
        }
    } else {
        const QString title = "History of " + QString::fromStdString(w.slot);
        w.title->setText(title);
        w.window->setWindowTitle(title);
        for (const Snapshot& s : list_snapshots(l.values, w.slot)) {
            w.list->addItem(QString::fromStdString(
                history_line(snapshot_folder(l.values, w.slot, s.id), s.kept, rooms)));
            w.ids.push_back(s.id);
        }
    }
    if (w.ids.empty()) {
        auto* none = new QListWidgetItem(w.trash ? "The trash is empty."
                                                 : "No earlier save yet: each save the game "
                                                   "writes keeps the one before it here.");
        // This row has no id behind it, so it must not be selectable.
        none->setFlags(Qt::NoItemFlags);
        w.list->addItem(none);
    } else {
        w.list->setCurrentRow(0);
    }
    w.restore->setEnabled(!w.ids.empty());
}

void restore_chosen(Launcher& l, HistoryWindow& w) {
    const int row = w.list->currentRow();
    // Row is -1 when nothing is current, and the placeholder row 0 is refused because ids is then
    // empty.
    if (row < 0 || row >= int(w.ids.size())) return;
    // A copy, since fill_history clears ids.
    const std::string id = w.ids[row];
    if (w.trash) {
        std::string old_name;
        // The name is looked up before the restore, while the entry is still listed; it is
        // compared below with the name the slot came back under.
        for (const TrashEntry& e : list_trash(l.values))
            if (e.id == id) old_name = e.name;
        const std::string name = restore_from_trash(l.values, id);
        fill_history(l, w);
        show_status(w, name == old_name
                           ? "\"" + printable_name(name) + "\" is back among the saves."
                           : "\"" + printable_name(old_name) + "\" is back as \"" +
                                 printable_name(name) + "\", since a save of its name exists.");
        refresh_main_window(l);
        return;
    }
    // The processes are looked at only when the marker names this slot. Other slots can be
    // restored while the game runs.
    if (live_slot(l.values) == w.slot && game_runs_now(l)) {
        l.dialogs->information(
            w.window, "Restore refused",
            QString::fromStdString("UNDERTALE is running on the save \"" + w.slot +
                                   "\": its next save would overwrite the restored one.\n"
                                   "Quit the game (or press KILL), then restore."));
        return;
    }
    // If this throws, the guarded callback reports it, and the list and status stay as they were.
    restore_snapshot(l.values, w.slot, id, l.now());
    fill_history(l, w);
    show_status(w,
                "Restored. What the save held before is kept at the top of the list, "
                "so this can be undone.");
}

}  // namespace marrowick
