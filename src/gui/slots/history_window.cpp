/*
 * Shows a slot's earlier saves or the trash in one window, lets the player restore, export or
 * delete them, and tidies both stores at start-up. open_history builds the window around a shared
 * HistoryWindow, and fill_history rebuilds its rows and the ids beside them, which every action
 * reads to learn what was chosen. A timer compares a cheap text of the folders with the one stored
 * at the last fill and fills again when they differ. Row n of the list must match ids[n], so the
 * two are changed together. Restores and exports go through after_copy_backs, since a copy-back
 * may be writing the slot.
 */
#include "gui/slots/history_window.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <ctime>
#include <functional>
#include <memory>
#include <system_error>

#include "base/trace.h"
#include "gui/kit/dialog_window.h"
#include "gui/kit/failure_handler.h"
#include "gui/kit/launcher.h"
#include "gui/kit/look.h"
#include "gui/slots/copy_backs.h"
#include "gui/slots/share_window.h"
#include "gui/slots/slots_state.h"
#include "gui/slots/slots_ui.h"
#include "platform/file_tree.h"
#include "platform/processes.h"
#include "platform/system.h"
#include "slots/home_id.h"
#include "slots/live_recovery.h"
#include "slots/slot_store.h"
#include "slots/summary.h"

namespace fs = std::filesystem;

namespace marrowick {

namespace {

std::string local_time_text(Clock::time_point t) {
    const std::tm tm = platform::local_time(Clock::to_time_t(t));
    // The format gives 19 characters for a four-digit year, so 32 bytes leave room for the end
    // mark.
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

// The time the game wrote this save: its "file0", when there is one.
Clock::time_point save_time(const fs::path& folder, Clock::time_point fallback) {
    const platform::EntryInfo st = platform::entry_info(folder / "file0");
    if (st.kind != platform::EntryKind::file) return fallback;
    // The file time comes in nanoseconds and is cut to the clock's own tick, so two saves closer
    // together than one tick compare as equal.
    return Clock::time_point(
        std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(st.modified_ns)));
}

// The slot the live folder belongs to, if its marker can be read.
std::optional<std::string> live_slot(const LauncherValues& v) {
    return marker_name(v.save_appdata_local);
}

void show_status(HistoryWindow& w, const std::string& text) {
    w.status->setText(QString::fromStdString(text));
    w.status->setToolTip(QString::fromStdString(text));
}

// The folders are polled at this interval while a window is open, which is why list_state has to
// stay cheap.
constexpr int history_refresh_ms = 1000;
// The start of the line of what the slot holds now: short on screen, where
// the line is long already, whole to a screen reader.
const QString now_mark = QString::fromUtf8("\xe2\x96\xb6 Now  ");
const QString now_spoken = QStringLiteral("In the save now: ");

// What the list is filled from, cheaply: the entries' names, and the times
// of what the slot holds now. A change means the list is filled again.
std::string list_state(const Launcher& l, const HistoryWindow& w) {
    // The text is compared, not shown. Trash entries "a" and "b" give "a\nb\n"; once "b" is
    // deleted it is "a\n", and the difference triggers a refill. The view itself is not part of
    // the text, because switching views calls fill_history directly.
    std::string state;
    if (w.trash) {
        for (const TrashEntry& e : list_trash(l.values)) state += e.id + "\n";
        return state;
    }
    for (const Snapshot& s : list_snapshots(l.values, w.slot)) state += s.id + "\n";
    // An erased slot needs a mark of its own: its snapshots alone would read the same as before,
    // and the line of what it holds now would stay on screen.
    if (!slot_exists(l.values.Launcher_save_dir, w.slot)) return state + "no slot";
    for (const char* file : {"file0", "undertale.ini"}) {
        // Time and size together show that the game or a restore has rewritten the slot, even when
        // no snapshot was added or removed.
        const platform::EntryInfo st =
            platform::entry_info(slot_folder(l.values, w.slot) / platform::path_from_utf8(file));
        state += std::to_string(st.modified_ns) + " " + std::to_string(st.size) + "\n";
    }
    return state;
}

// A line whose text is made from its folder the first time the list shows or
// reads it: a history of thousands opens without reading each one's files.
class LazyLine : public QListWidgetItem {
  public:
    explicit LazyLine(std::function<std::string()> make) : make_(std::move(make)) {}
    // Called by Qt while it measures, paints or reads out a row, so the text is made here and kept
    // in mutable members, data being const. The catch matters: an exception must not travel
    // through Qt's own code.
    QVariant data(int role) const override {
        if (role != Qt::DisplayRole && role != Qt::EditRole) return QListWidgetItem::data(role);
        if (make_) {
            try {
                text_ = QString::fromStdString(make_());
            } catch (const std::exception& e) {
                text_ = QString::fromStdString(std::string("(cannot be read: ") + e.what() + ")");
            }
            // Dropped after a failure as well, so a folder that cannot be read is tried once per
            // fill and not at each repaint. Dropping it also frees what the function had captured.
            make_ = nullptr;
        }
        return text_;
    }

  private:
    mutable std::function<std::string()> make_;
    mutable QString text_;
};

// An empty result covers three cases: no current row, the placeholder row of an empty list, which
// has no id beside it, and the line of what the slot holds now, whose id is empty. Callers treat
// them alike as nothing to restore or delete.
std::string chosen_id(const HistoryWindow& w) {
    const int row = w.list->currentRow();
    return row >= 0 && row < int(w.ids.size()) ? w.ids[row] : std::string();
}

void enable_actions(HistoryWindow& w) {
    const bool entry = !chosen_id(w).empty();
    w.restore->setEnabled(entry);
    // Tests the row and not the id, so the line of what the slot holds now can be exported
    // although it cannot be restored. The placeholder row still fails, since ids is empty then.
    w.export_line->setEnabled(w.list->currentRow() >= 0 &&
                              w.list->currentRow() < int(w.ids.size()));
    w.delete_for_good->setEnabled(entry);
    w.empty_trash->setEnabled(!w.ids.empty());
}

}  // namespace

Retention retention_of(const Settings& s) {
    return {s.history_all_hours, s.history_daily_days, s.history_monthly_months};
}

// Puts the stores in order before anything lists them: repair comes first, then old trash goes,
// then each slot's history is pruned, and last the live folder's progress is copied back. One
// `now` serves all the steps, so ages are measured from the same moment. Failures while pruning or
// copying back are traced and start-up goes on.
void start_up_history(Launcher& l) {
    const Clock::time_point now = l.now();
    repair_history_and_trash(l.values, now);
    empty_old_trash(l.values, l.settings.trash_days, now);
    std::error_code ec;
    // With the error code, a history folder that does not exist yet simply counts as no directory
    // instead of throwing. The link itself is looked at, so a symbolic link in its place is not
    // followed and nothing behind it is pruned.
    if (fs::is_directory(fs::symlink_status(history_root(l.values), ec))) {
        try {
            for (const std::string& slot : platform::list_folders(history_root(l.values)))
                prune_history(l.values, slot, retention_of(l.settings), now);
        } catch (const std::exception& e) {
            trace(std::string("cannot prune the history: ") + e.what());
        }
    }
    try {
        // When the live folder belongs to another home, the player is told and the function ends
        // here: copying it back would bring that home's progress into this one's slots.
        if (const std::optional<MarkerHome> other = live_home_elsewhere(l.values)) {
            trace_live_elsewhere(*other);
            tell_live_elsewhere(l, *other);
            return;
        }
        std::string problem;
        recover_live_progress(l.values, now, &problem);
    } catch (const std::exception& e) {
        // The live folder stays as it is: Run keeps it before it swaps.
        trace(std::string("cannot copy back the live save folder: ") + e.what());
    }
}

void after_copy_back(Launcher& l, const CopyBack& result) {
    tell_history_problem(l, result.history_problem);
}

// Tells the player about a history problem once for as long as the flag in slots_state lives;
// later ones are dropped, or each save of the game could bring another box.
void tell_history_problem(Launcher& l, const std::string& problem) {
    if (problem.empty() || slots_state(l).history_problem_told) return;
    // Set before the box is queued, so a second problem arriving before the loop runs does not
    // queue a second box.
    slots_state(l).history_problem_told = true;
    // Queued and not shown here, so the copy-back's handling returns before a box waits for an
    // answer.
    QTimer::singleShot(0, l.root, guarded(l, [&l, problem] {
                           l.dialogs->information(message_box_parent(l), "History stopped",
                                                  QString::fromStdString(problem));
                       }));
}

// Works for any folder laid out like a slot, since the parent and the folder's name are passed on
// as store and slot: snapshots, trash entries and live slots all come through here. The line
// starts with the time the game wrote the save, or `kept` when there is no "file0", and goes on
// with place, route, name and level, parted by middle dots. When both place and level are empty,
// the name stands alone. An unreadable save still gets its time and a note.
std::string history_line(const fs::path& folder, Clock::time_point kept,
                         const nlohmann::json& rooms) {
    std::string line = local_time_text(save_time(folder, kept)) + "   ";
    try {
        const SlotSummary s =
            summarize_slot(folder.parent_path(), folder.filename().string(), rooms);
        if (s.location.empty() && s.lv.empty()) return line + s.name;
        return line + s.location + "  \xc2\xb7  " + s.route + "  \xc2\xb7  " + s.name +
               "  \xc2\xb7  " + s.lv;
    } catch (const std::exception&) {
        return line + "(its undertale.ini cannot be read)";
    }
}

void open_history(Launcher& l) {
    // Shared because the handlers, and commands still waiting for a copy-back, may outlive the
    // window; each holds its own reference.
    auto w = std::make_shared<HistoryWindow>();
    w->slot = chosen_slot(l);
    // Without a slot there is no history to show, so the window opens on the trash, where an
    // erased save would be.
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
    // One row's size serves for all, and only the rows shown are read.
    w->list->setUniformItemSizes(true);
    w->list->setStyleSheet(
        "QListWidget { background: black; color: white; border: 1px solid white; }"
        "QListWidget::item:selected { background: white; color: black; }");
    layout->addWidget(w->list, 1);

    w->status = make_label(w->window, "", 0, QColor("white"), QColor("black"));
    w->status->setObjectName("label_win_history_status");
    w->status->setTextFormat(Qt::PlainText);
    w->status->setWordWrap(true);
    layout->addWidget(w->status);

    auto* actions = new QHBoxLayout;
    w->restore = make_text_button(w->window, "button_win_history_restore", "Restore");
    w->export_line = make_text_button(w->window, "button_win_history_export", "Export...");
    w->delete_for_good =
        make_text_button(w->window, "button_win_history_delete", "Delete for good");
    w->empty_trash = make_text_button(w->window, "button_win_history_empty", "Empty trash");
    actions->addStretch();
    for (QPushButton* b : {w->restore, w->export_line, w->delete_for_good, w->empty_trash})
        actions->addWidget(b);
    actions->addStretch();
    layout->addLayout(actions);

    QObject::connect(w->show_history, &QPushButton::clicked, guarded(l, [&l, w] {
                         w->trash = false;
                         // Cleared because the message spoke of an action in the view being left.
                         show_status(*w, "");
                         fill_history(l, *w);
                     }));
    QObject::connect(w->show_trash, &QPushButton::clicked, guarded(l, [&l, w] {
                         w->trash = true;
                         show_status(*w, "");
                         fill_history(l, *w);
                     }));
    // A copy-back under way writes the slot: a restore waits for it.
    QObject::connect(w->restore, &QPushButton::clicked, guarded(l, [&l, w] {
                         after_copy_backs(l, [&l, w] {
                             // The player may have closed the window while the copy-back ran. The
                             // state is still alive through `w`, but its widgets are gone, and the
                             // null pointer set on destruction says so.
                             if (w->window) restore_chosen(l, *w);
                         });
                     }));
    // An export reads the slot: it waits for a copy-back under way too.
    QObject::connect(w->export_line, &QPushButton::clicked, guarded(l, [&l, w] {
                         after_copy_backs(l, [&l, w] {
                             if (w->window) export_chosen(l, *w);
                         });
                     }));
    QObject::connect(w->delete_for_good, &QPushButton::clicked,
                     guarded(l, [&l, w] { delete_chosen_for_good(l, *w); }));
    QObject::connect(w->empty_trash, &QPushButton::clicked,
                     guarded(l, [&l, w] { empty_the_trash(l, *w); }));
    // The window is the context object, so the connection ends with it, and the buttons follow the
    // row by mouse or keyboard alike.
    QObject::connect(w->list, &QListWidget::currentRowChanged, w->window,
                     [w] { enable_actions(*w); });
    // New saves of the game and erased slots show up while the window is open.
    auto* timer = new QTimer(w->window);
    QObject::connect(timer, &QTimer::timeout, w->window, guarded(l, [&l, w] {
                         if (w->window) refresh_history(l, *w);
                     }));
    timer->start(history_refresh_ms);
    // The window owns its state: it goes when the window does.
    QObject::connect(w->window, &QObject::destroyed, [w] { w->window = nullptr; });

    // Filled before it is shown, so the first paint already has the title, the rows and the right
    // buttons.
    fill_history(l, *w);
    w->window->show();
    w->list->setFocus();
}

void fill_history(Launcher& l, HistoryWindow& w) {
    // Read before the list is cleared. The optional keeps "no entry was chosen" apart from the
    // line of what the slot holds now, whose id is an empty string; chosen_id would merge the two
    // and the selection would jump off that line at the next refill.
    const int row = w.list->currentRow();
    const std::optional<std::string> chosen =
        row >= 0 && row < int(w.ids.size()) ? std::optional(w.ids[row]) : std::nullopt;
    // Taken before the entries are read: a change landing in between makes the next comparison
    // differ and the list is filled once more. Taken afterwards, it would hide that change.
    w.shown_state = list_state(l, w);
    // Clearing and adding rows would otherwise report row changes while ids is out of step with
    // the list. As the signal is blocked to the end, enable_actions is called by hand on the last
    // line.
    const QSignalBlocker quiet(w.list);
    w.list->clear();
    w.ids.clear();
    w.show_history->setEnabled(w.trash && slot_exists(l.values.Launcher_save_dir, w.slot));
    w.show_trash->setEnabled(!w.trash);
    w.delete_for_good->setVisible(w.trash);
    w.empty_trash->setVisible(w.trash);
    const nlohmann::json& rooms = l.values.list_number_to_rooms;
    if (w.trash) {
        w.title->setText("Trash");
        w.window->setWindowTitle("Trash");
        for (const TrashEntry& e : list_trash(l.values)) {
            // The entry and its folder are captured by value, because the line may be read long
            // after this loop. The rooms table is captured by reference and so has to outlive the
            // items; it lives in the launcher's values.
            w.list->addItem(new LazyLine([e, folder = trash_slot_folder(l.values, e.id), &rooms] {
                return "\"" + printable_name(e.name) + "\"   erased " + local_time_text(e.erased) +
                       "\n    " + history_line(folder, e.erased, rooms);
            }));
            w.ids.push_back(e.id);
        }
    } else {
        const QString title = "History of " + QString::fromStdString(w.slot);
        w.title->setText(title);
        w.window->setWindowTitle(title);
        // By the time each line shows, the game's: after a restore, an older
        // save is what the slot holds, and sits among the others by its time.
        struct Line {
            Clock::time_point shown;
            Clock::time_point kept;
            std::string id;
            fs::path folder;
        };
        std::vector<Line> lines;
        for (const Snapshot& s : list_snapshots(l.values, w.slot)) {
            const fs::path folder = snapshot_folder(l.values, w.slot, s.id);
            lines.push_back({save_time(folder, s.kept), s.kept, s.id, folder});
        }
        // The current save is added only beside at least one snapshot; otherwise the list would
        // never be empty and the "No earlier save yet" message could not appear. Its empty id
        // marks it as something other than a snapshot.
        if (!lines.empty() && slot_exists(l.values.Launcher_save_dir, w.slot)) {
            const fs::path folder = slot_folder(l.values, w.slot);
            lines.push_back({save_time(folder, l.now()), Clock::time_point::max(), "", folder});
        }
        // Newest first, ties broken by the later keeping time. With snapshots written at 12:00 and
        // 10:00 and the 10:00 one just restored, the slot's file also says 10:00: the order is
        // 12:00, then the current save, then the 10:00 snapshot, since the current save's keeping
        // time is the greatest possible.
        std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) {
            return a.shown != b.shown ? a.shown > b.shown : a.kept > b.kept;
        });
        for (const Line& line : lines) {
            if (!line.id.empty()) {
                w.list->addItem(new LazyLine([folder = line.folder, kept = line.kept, &rooms] {
                    return history_line(folder, kept, rooms);
                }));
                w.ids.push_back(line.id);
                continue;
            }
            // Not a snapshot: nothing to restore, only where the save stands.
            auto* item = new QListWidgetItem(
                QString::fromStdString(history_line(line.folder, l.now(), rooms)));
            // The spoken text and the tooltip are built before the mark goes in front; done after
            // it, they would contain the mark as well.
            item->setData(Qt::AccessibleTextRole, now_spoken + item->text());
            item->setToolTip(now_spoken + item->text());
            item->setText(now_mark + item->text());
            w.list->addItem(item);
            w.ids.push_back(line.id);
        }
    }
    w.list->setAccessibleName(w.title->text());
    if (w.ids.empty()) {
        auto* none = new QListWidgetItem(w.trash ? "The trash is empty."
                                                 : "No earlier save yet: each save the game "
                                                   "writes keeps the one before it here.");
        // Without flags the message cannot be selected, and no id is stored for it, so every
        // action finds nothing chosen.
        none->setFlags(Qt::NoItemFlags);
        w.list->addItem(none);
    } else {
        // The line chosen before, else the newest snapshot.
        auto at = chosen ? std::find(w.ids.begin(), w.ids.end(), *chosen) : w.ids.end();
        // With ids {"", "b", "a"} and "a" chosen before, the row is 2. If nothing was chosen, or
        // that entry has gone, the first id that is not empty wins: "b", row 1. An empty id chosen
        // before is found at row 0 and stays selected.
        if (at == w.ids.end())
            at = std::find_if(w.ids.begin(), w.ids.end(),
                              [](const std::string& id) { return !id.empty(); });
        w.list->setCurrentRow(at == w.ids.end() ? 0 : int(at - w.ids.begin()));
    }
    enable_actions(w);
}

void refresh_history(Launcher& l, HistoryWindow& w) {
    try {
        // Filling only on a difference keeps the scroll position and the texts already read; a
        // refill each second would read the visible saves from disk again every time.
        if (list_state(l, w) != w.shown_state) fill_history(l, w);
    } catch (const std::exception& e) {
        // Said in the window, not in a box a second: the next tick tries again.
        show_status(w, std::string("The list cannot be read again: ") + e.what());
    }
}

// Handles both views. From the trash, a whole slot comes back, perhaps under another name, and
// becomes the main window's choice; from the history, a snapshot replaces what the slot holds.
void restore_chosen(Launcher& l, HistoryWindow& w) {
    const std::string id = chosen_id(w);
    if (id.empty()) return;
    if (w.trash) {
        // Looked up before the restore, because afterwards the entry is no longer in the trash.
        // Comparing it with the returned name decides the message: an entry "A" that returns as
        // "A" is simply back, any other result tells the player the new name.
        std::string old_name;
        for (const TrashEntry& e : list_trash(l.values))
            if (e.id == id) old_name = e.name;
        const std::string name = restore_from_trash(l.values, id);
        fill_history(l, w);
        show_status(w, name == old_name
                           ? "\"" + printable_name(name) + "\" is back among the saves."
                           : "\"" + printable_name(old_name) + "\" is back as \"" +
                                 printable_name(name) + "\", since a save of its name exists.");
        // The save brought back is the one the main window acts on.
        choose_slot(l, name);
        refresh_main_window(l);
        return;
    }
    // Both must hold for a refusal: a game running on another slot will not write into this one.
    // The marker is read first, so processes are looked at only when the slot matches.
    if (live_slot(l.values) == w.slot && game_runs_now(l)) {
        l.dialogs->information(
            w.window, "Restore refused",
            QString::fromStdString("UNDERTALE is running on the save \"" + w.slot +
                                   "\": its next save would overwrite the restored one.\n"
                                   "Quit the game (or press KILL), then restore."));
        return;
    }
    restore_snapshot(l.values, w.slot, id, l.now());
    // Refilled at once and not at the next tick, so the message below appears together with the
    // list it speaks of.
    fill_history(l, w);
    show_status(w,
                "Restored. What the save held before is kept in the list, "
                "so this can be undone.");
}

void delete_chosen_for_good(Launcher& l, HistoryWindow& w) {
    const std::string id = chosen_id(w);
    if (!w.trash || id.empty()) return;
    // The list on screen can be up to a tick old, so the entry is looked up again; an empty
    // optional means it has gone, which an empty name could not tell apart.
    std::optional<std::string> name;
    for (const TrashEntry& e : list_trash(l.values))
        if (e.id == id) name = e.name;
    if (!name) {
        fill_history(l, w);  // gone meanwhile
        return;
    }
    const std::string shown = "\"" + printable_name(*name) + "\"";
    if (!l.dialogs->question(
            w.window, "Are you sure ?",
            QString::fromStdString(shown +
                                   " and its history will be deleted for good: nothing can bring "
                                   "them back."),
            platform::Answer::no))
        return;
    // The id was copied before the question, so a refill while the question is open cannot change
    // which entry is deleted.
    delete_from_trash(l.values, id);
    fill_history(l, w);
    show_status(w, shown + " is deleted for good.");
}

void empty_the_trash(Launcher& l, HistoryWindow& w) {
    // Counted from the trash itself and not from the rows, so the question gives the current
    // number: 1 reads "The erased save", 3 reads "The 3 erased saves".
    const std::size_t count = list_trash(l.values).size();
    if (!w.trash || count == 0) return;
    const std::string what =
        count == 1 ? "The erased save" : "The " + std::to_string(count) + " erased saves";
    if (!l.dialogs->question(
            w.window, "Are you sure ?",
            QString::fromStdString(what +
                                   " in the trash, with their history, will be deleted for good: "
                                   "nothing can bring them back."),
            platform::Answer::no))
        return;
    empty_trash(l.values);
    // The refill finds no entries, puts the placeholder in the list and disables the button that
    // led here.
    fill_history(l, w);
    show_status(w, "The trash is empty now.");
}

}  // namespace marrowick
