/*
 * Moves saves out of this launcher home into a zip, and into it from a zip, a folder or another
 * home. Both exports, of ticked slots and of a History line, end in one helper that asks for the
 * zip's path and queues the writing behind copy-backs under way. Import has two stages: a plan is
 * made and shown without creating slots, the player may rename its entries, and Ok hands that same
 * plan to the core. Row i of the import list stands for entry i of the plan, so the two must
 * change together. The signal handlers share ownership of the import window's state.
 */
#include "gui/slots/share_window.h"

#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>

#include "base/names.h"
#include "base/trace.h"
#include "gui/kit/dialog_window.h"
#include "gui/kit/failure_handler.h"
#include "gui/kit/launcher.h"
#include "gui/kit/look.h"
#include "gui/slots/copy_backs.h"
#include "gui/slots/history_window.h"
#include "platform/paths.h"
#include "platform/sound.h"
#include "slots/history.h"
#include "slots/slot_store.h"

namespace fs = std::filesystem;

namespace marrowick {

namespace {

// QString::fromStdString reads the bytes as UTF-8 and toStdString writes UTF-8 again, so a valid
// slot name survives the trip through a list line or a text field unchanged.
QString qt_text(const std::string& text) {
    return QString::fromStdString(text);
}
QString qt_path(const fs::path& path) {
    // Goes through UTF-8 rather than path::string(), whose encoding depends on the system, because
    // fromStdString expects UTF-8.
    return QString::fromStdString(platform::utf8(path));
}

const char* const list_style =
    "QListWidget { background: black; color: white; border: 1px solid white; }"
    "QListWidget::item:selected { background: white; color: black; }"
    // Grey ticks show on the white of the chosen line as on the black of the others.
    "QListWidget::indicator { border: 1px solid gray; width: 12px; height: 12px; }"
    "QListWidget::indicator:checked { background: gray; }";

QLabel* make_plain_label(QWidget* parent, const char* name, const QString& text, int size = 0) {
    QLabel* label = make_label(parent, text, size, QColor("white"), QColor("black"));
    label->setObjectName(name);
    // Qt guesses by default whether a label's text is rich text. These labels also show paths, so
    // a folder name with angle brackets must appear as it is and not be taken for markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QListWidget* make_list(QWidget* parent, const char* name) {
    auto* list = new QListWidget(parent);
    list->setObjectName(name);
    list->setFont(system_font());
    list->setStyleSheet(list_style);
    return list;
}

// Writes the zip of `items` where the player says, `proposed` in the home's
// folder; false when the player gave up. With `named_by_zip`, its one item is
// put under the name the player gave the zip.
bool export_to_chosen_file(Launcher& l, QWidget* parent, std::vector<ExportItem> items,
                           const std::string& proposed, bool named_by_zip = false) {
    // The question blocks here until the player answers, while events still run. `items` is the
    // helper's own copy, so nothing that happens to the caller's lists meanwhile changes what is
    // exported.
    const std::optional<fs::path> zip =
        ask_path(parent, {PathQuestion::Kind::zip_to_write, "dialog_export_file", "Export to",
                          l.values.var_launcher_path / platform::path_from_utf8(proposed)});
    if (!zip) return false;
    trace("export " + zip->string());
    // The stem drops only the last suffix: a save proposed as "camp.zip" and written to
    // "before-boss.zip" is stored under "before-boss". This must come before the lambda below
    // copies `items`.
    if (named_by_zip && items.size() == 1) items.front().name = platform::utf8(zip->stem());
    // A copy-back under way writes a slot: the export reads it once that is done.
    after_copy_backs(l, guarded(l, [&l, items, to = *zip] {
                         export_saves(items, to, l.values.Launcher_save_dir);
                         l.sound->play(l.home_file("save.wav"));
                     }));
    // True means that a path was chosen and the export handed over, not that the zip is already
    // written.
    return true;
}

// One line of the plan: the name the slot would get, what it holds, and what
// stands in its way.
QString import_line(const ImportEntry& e) {
    std::string line = "\"" + printable_name(e.name) + "\"";
    if (!e.importable()) return qt_text(line + "   not imported: " + e.problem());
    // Rounds up, so that a small save does not read as 0 KB: 1 byte gives 1, 1024 bytes give 1 and
    // 1025 give 2. Only an entry of 0 bytes shows 0.
    const std::uint64_t kb = (e.bytes + 1023) / 1024;
    line += "   " + std::to_string(e.files.size()) +
            (e.files.size() == 1 ? " file, " : " files, ") + std::to_string(kb) + " KB";
    if (e.with_history) line += ", with its history";
    return qt_text(line);
}

// Rebuilds the whole list from the plan. The row is read first because clear() drops the current
// line; it is chosen again if the new list is long enough, else the first line is. With no plan
// the source label keeps its text and Ok is greyed.
void show_plan(ImportSaveDialog& d) {
    const int row = d.list->currentRow();
    d.list->clear();
    bool any = false;
    if (d.plan) {
        d.source->setText(qt_path(d.plan->path));
        for (const ImportEntry& e : d.plan->entries) {
            auto* item = new QListWidgetItem(import_line(e), d.list);
            item->setToolTip(item->text());  // a long problem goes past the list's edge
            if (!e.importable()) item->setForeground(QColor("orange"));
            any = any || e.importable();
        }
    }
    // One importable entry is enough to enable Ok, even when others in the plan have problems.
    d.ok->setEnabled(any);
    // After clear() no line is current, so setting a row emits currentRowChanged, which fills the
    // name field through show_chosen_name. This also happens when the row number is the same as
    // before.
    if (d.list->count() > 0) d.list->setCurrentRow(row >= 0 && row < d.list->count() ? row : 0);
}

// The entry the list's chosen line stands for.
ImportEntry* chosen_entry(ImportSaveDialog& d) {
    // No current line gives row -1, hence the check before the cast to an unsigned index. The
    // pointer returned points into the plan's entries and is good only until the plan is replaced.
    const int row = d.list->currentRow();
    if (!d.plan || row < 0 || row >= int(d.plan->entries.size())) return nullptr;
    return &d.plan->entries[std::size_t(row)];
}

void show_chosen_name(ImportSaveDialog& d) {
    const ImportEntry* e = chosen_entry(d);
    // setText does not emit textEdited, the signal the rename is connected to, so filling the
    // field here does not rename the entry.
    d.entry_name->setText(e ? qt_text(e->name) : QString());
    // A source that holds no save cannot become one under any name.
    d.entry_name->setEnabled(e && e->content_problem.empty());
}

// Builds the window without showing it; the callers do that, one of them after putting a plan in.
// The handlers hold copies of the shared pointer, which keep the state alive after the caller's
// own pointer is gone.
std::shared_ptr<ImportSaveDialog> build_import_window(Launcher& l) {
    auto d = std::make_shared<ImportSaveDialog>();
    d->window = make_dialog(l, "win_import_save", "Import saves", 560, 440);
    set_background(d->window, QColor("black"));
    auto* layout = new QVBoxLayout(d->window);
    layout->addWidget(make_plain_label(d->window, "label_win_import_title", "Import saves", 20), 0,
                      Qt::AlignHCenter);

    auto* sources = new QHBoxLayout;
    d->from_zip = make_text_button(d->window, "button_win_import_zip", "Zip file...");
    d->from_folder = make_text_button(d->window, "button_win_import_folder", "Folder...");
    d->from_home = make_text_button(d->window, "button_win_import_home", "Another home...");
    d->from_zip->setToolTip("Saves from a zip archive");
    d->from_folder->setToolTip("Saves from a folder: a save folder, or a folder of them");
    d->from_home->setToolTip("Every save of another Marrowick home");
    sources->addStretch();
    for (QPushButton* b : {d->from_zip, d->from_folder, d->from_home}) sources->addWidget(b);
    sources->addStretch();
    layout->addLayout(sources);
    d->with_history = new QCheckBox("with their history (from another home)", d->window);
    d->with_history->setObjectName("check_win_import_history");
    set_foreground(d->with_history, QColor("white"));
    layout->addWidget(d->with_history, 0, Qt::AlignHCenter);

    d->source = make_plain_label(d->window, "label_win_import_source", "Nothing chosen yet.");
    d->source->setWordWrap(true);
    layout->addWidget(d->source);
    d->list = make_list(d->window, "list_win_import");
    d->list->setAccessibleName("The saves to import");
    layout->addWidget(d->list, 1);

    auto* name_row = new QHBoxLayout;
    QLabel* hint = make_plain_label(d->window, "label_win_import_name", "name of the new save");
    d->entry_name = new QLineEdit(d->window);
    d->entry_name->setObjectName("entry_win_import_name");
    d->entry_name->setAccessibleName(hint->text());
    d->entry_name->setEnabled(false);
    hint->setBuddy(d->entry_name);
    name_row->addWidget(hint);
    name_row->addWidget(d->entry_name, 1);
    layout->addLayout(name_row);

    d->ok = make_text_button(d->window, "button_win_import_ok", "Ok");
    d->ok->setEnabled(false);
    layout->addWidget(d->ok, 0, Qt::AlignHCenter);
    accept_on_enter(d->window, d->ok);

    const auto choose = [&l, d](PathQuestion::Kind kind, const char* name, const char* title,
                                bool home) {
        const std::optional<fs::path> source =
            ask_path(d->window, {kind, name, title, l.values.var_launcher_path});
        // Giving up on the file dialog leaves the earlier plan and its list as they were.
        if (source) plan_into(l, *d, *source, home);
    };
    QObject::connect(d->from_zip, &QPushButton::clicked, guarded(l, [choose] {
                         choose(PathQuestion::Kind::zip_to_read, "dialog_import_zip",
                                "Import from a zip", false);
                     }));
    QObject::connect(d->from_folder, &QPushButton::clicked, guarded(l, [choose] {
                         choose(PathQuestion::Kind::folder, "dialog_import_folder",
                                "Import from a folder", false);
                     }));
    QObject::connect(d->from_home, &QPushButton::clicked, guarded(l, [choose] {
                         choose(PathQuestion::Kind::folder, "dialog_import_home",
                                "Import from another Marrowick home", true);
                     }));
    // A home's plan is made again with or without its history.
    QObject::connect(d->with_history, &QCheckBox::toggled, guarded(l, [&l, d] {
                         // Making the plan again replaces the old one, with any names typed into
                         // it. For other sources, or before the first choice, the tick has no
                         // effect at once: plan_into reads the box when a home is planned.
                         if (d->plan && d->plan->source == ImportPlan::Source::home)
                             plan_into(l, *d, d->plan->path, true);
                     }));
    QObject::connect(d->list, &QListWidget::currentRowChanged, d->window,
                     [d] { show_chosen_name(*d); });
    // Listens to textEdited and not textChanged: only the player's typing may rename, not
    // show_chosen_name putting another entry's name in the field.
    QObject::connect(d->entry_name, &QLineEdit::textEdited,
                     guarded(l, [&l, d] { rename_chosen_entry(l, *d); }));
    QObject::connect(d->ok, &QPushButton::clicked, guarded(l, [&l, d] { importing_save(l, *d); }));
    // The window owns its state: it goes when the window does.
    QObject::connect(d->window, &QObject::destroyed, [d] { d->window = nullptr; });
    return d;
}

}  // namespace

std::optional<fs::path> ask_path(QWidget* parent, const PathQuestion& q) {
    QFileDialog dialog(parent, qt_text(q.title));
    dialog.setObjectName(q.name);
    // Qt's own dialog: the system's may be missing (no portal) and differs by system.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    switch (q.kind) {
        case PathQuestion::Kind::zip_to_write:
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            dialog.setFileMode(QFileDialog::AnyFile);
            dialog.setNameFilter("Zip archives (*.zip)");
            // Added when the player types a name without a suffix: "camp" comes back as
            // "camp.zip".
            dialog.setDefaultSuffix("zip");
            // The proposal is split in two: for a file "camp.zip" in the home's folder, the dialog
            // opens on that folder with "camp.zip" filled in. The other two kinds take `proposed`
            // as the folder itself.
            dialog.setDirectory(qt_path(q.proposed.parent_path()));
            dialog.selectFile(qt_path(q.proposed.filename()));
            break;
        case PathQuestion::Kind::zip_to_read:
            dialog.setFileMode(QFileDialog::ExistingFile);
            dialog.setNameFilters({"Zip archives (*.zip)", "All files (*)"});
            dialog.setDirectory(qt_path(q.proposed));
            break;
        case PathQuestion::Kind::folder:
            dialog.setFileMode(QFileDialog::Directory);
            dialog.setOption(QFileDialog::ShowDirsOnly);
            dialog.setDirectory(qt_path(q.proposed));
            break;
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return platform::path_from_utf8(dialog.selectedFiles().first().toStdString());
}

std::string proposed_zip_name(const std::vector<std::string>& names) {
    return names.size() == 1 ? names.front() + ".zip" : "saves.zip";
}

void win_export_save(Launcher& l) {
    QWidget* win = make_dialog(l, "win_export_save", "Export saves", 400, 350);
    set_background(win, QColor("black"));
    auto* layout = new QVBoxLayout(win);
    layout->addWidget(make_plain_label(win, "label_win_export_title", "Export saves", 20), 0,
                      Qt::AlignHCenter);
    layout->addWidget(
        make_plain_label(win, "label_win_export_hint", "tick the saves to put in the zip"), 0,
        Qt::AlignHCenter);
    // The struct only holds pointers to widgets, so copying it is cheap and each copy refers to
    // the same window. Its button is still null here and is set further down, once the list is in
    // the layout.
    ExportSaveDialog dialog{win, make_list(win, "list_win_export"), nullptr};
    dialog.list->setAccessibleName("The saves to export");
    const std::string chosen = chosen_slot(l);
    for (const std::string& slot : list_slots(l.values.Launcher_save_dir)) {
        auto* item = new QListWidgetItem(qt_text(slot), dialog.list);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        // If the chosen slot is not among those listed, nothing starts ticked and the button
        // starts greyed.
        item->setCheckState(slot == chosen ? Qt::Checked : Qt::Unchecked);
        if (slot == chosen) dialog.list->setCurrentItem(item);
    }
    layout->addWidget(dialog.list, 1);
    dialog.ok = make_text_button(win, "button_win_export_ok", "Export...");
    layout->addWidget(dialog.ok, 0, Qt::AlignHCenter);
    // Captures `dialog` by value, so this has to stay after the line that sets dialog.ok; a copy
    // made earlier would carry a null button.
    const auto enable = [dialog] {
        bool any = false;
        for (int i = 0; i < dialog.list->count(); ++i)
            any = any || dialog.list->item(i)->checkState() == Qt::Checked;
        dialog.ok->setEnabled(any);
    };
    // The lines were filled before itemChanged was connected, so the button's first state has to
    // be worked out by hand.
    enable();
    QObject::connect(dialog.list, &QListWidget::itemChanged, win, enable);
    QObject::connect(dialog.ok, &QPushButton::clicked,
                     guarded(l, [&l, dialog] { exporting_save(l, dialog); }));
    accept_on_enter(win, dialog.ok);
    win->show();
    dialog.list->setFocus();
}

void exporting_save(Launcher& l, const ExportSaveDialog& dialog) {
    std::vector<std::string> names;
    std::vector<ExportItem> items;
    for (int i = 0; i < dialog.list->count(); ++i) {
        const QListWidgetItem* item = dialog.list->item(i);
        if (item->checkState() != Qt::Checked) continue;
        names.push_back(item->text().toStdString());
        // Under the name of a slot of this home: never a path past the saves folder.
        require_slot_name(names.back());
        items.push_back({slot_folder(l.values, names.back()), names.back()});
    }
    if (items.empty()) return;
    // The window closes as soon as a path is chosen, although the export may still be waiting for
    // a copy-back; the queued work has its own copy of the items.
    if (export_to_chosen_file(l, dialog.window, items, proposed_zip_name(names)))
        dialog.window->close();
}

void export_chosen(Launcher& l, HistoryWindow& w) {
    const int row = w.list->currentRow();
    if (row < 0 || row >= int(w.ids.size())) return;
    // A reference into w.ids, which the window's timer may refill while the file dialog is open.
    // It is therefore used only to build `item`, which is complete before the dialog opens.
    const std::string& id = w.ids[std::size_t(row)];
    ExportItem item;
    if (w.trash) {
        // The trash is listed afresh because the entry may have left it since the window was
        // filled. An item whose name is still empty after the loop means that no entry matched.
        for (const TrashEntry& e : list_trash(l.values))
            if (e.id == id) item = {trash_slot_folder(l.values, id), e.name};
        if (item.name.empty()) return;  // gone meanwhile
    } else {
        // An empty id is the line for what the slot holds now, so the live folder is exported; any
        // other id names a snapshot of that slot.
        item = {id.empty() ? slot_folder(l.values, w.slot) : snapshot_folder(l.values, w.slot, id),
                w.slot};
    }
    // An earlier save is no slot of its own: the player names it by its zip.
    export_to_chosen_file(l, w.window, {item}, proposed_zip_name({item.name}), true);
}

void win_import_save(Launcher& l) {
    // The local pointer ends with this function; the window's connections keep the state from then
    // on.
    const std::shared_ptr<ImportSaveDialog> d = build_import_window(l);
    d->window->show();
    d->from_zip->setFocus();
}

void win_import_from(Launcher& l, const fs::path& source) {
    // Planned first: a refused source leaves no empty window behind its box.
    ImportPlan plan = plan_import(l.values, source);
    const std::shared_ptr<ImportSaveDialog> d = build_import_window(l);
    d->plan = std::move(plan);
    show_plan(*d);
    d->window->show();
    d->list->setFocus();
}

void plan_into(Launcher& l, ImportSaveDialog& d, const fs::path& source, bool home) {
    trace("import plan " + source.string());
    // `source` may refer to the path inside d.plan, as it does when the history box is toggled.
    // The new plan is complete before the assignment replaces the old one, so `source` must not be
    // read after this statement. If planning throws, the old plan and list stay.
    d.plan = home ? plan_home_import(l.values, source, d.with_history->isChecked())
                  : plan_import(l.values, source);
    show_plan(d);
    d.ok->setFocus();
}

// Runs at each edit of the name field. It rewrites the lines in place instead of calling
// show_plan, which would clear the list, set the field's text again and so move the cursor while
// the player types.
void rename_chosen_entry(Launcher& l, ImportSaveDialog& d) {
    const int row = d.list->currentRow();
    if (!chosen_entry(d)) return;
    rename_import_entry(l.values, *d.plan, std::size_t(row), d.entry_name->text().toStdString());
    // Every line: a name freed or taken changes the others' problems too.
    for (int i = 0; i < d.list->count(); ++i) {
        const ImportEntry& e = d.plan->entries[std::size_t(i)];
        d.list->item(i)->setText(import_line(e));
        d.list->item(i)->setToolTip(d.list->item(i)->text());
        // White is set explicitly, to take back the orange of an entry whose problem has just
        // gone.
        d.list->item(i)->setForeground(QColor(e.importable() ? "white" : "orange"));
    }
    bool any = false;
    for (const ImportEntry& e : d.plan->entries) any = any || e.importable();
    d.ok->setEnabled(any);
}

void importing_save(Launcher& l, ImportSaveDialog& d) {
    if (!d.plan) return;
    const std::vector<ImportOutcome> outcomes = import_saves(l.values, *d.plan);
    std::string first;
    std::string told;
    // Outcome i belongs to entry i of the plan, which is how a failure is told apart from a
    // problem already on show.
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        const ImportOutcome& o = outcomes[i];
        trace("import " + o.name + (o.created ? " made" : " not made"));
        if (o.created && first.empty()) first = o.name;
        // Entries the plan showed as not importable were seen there already.
        if (!o.problem.empty() && d.plan->entries[i].importable())
            told += "\"" + printable_name(o.name) + "\": " + o.problem + "\n";
    }
    // The new slots belong in the chooser's list now, not at the next run.
    refresh_main_window(l);
    // Comes after the refresh, so that the chooser has been brought up to date before the first
    // new slot is chosen in it. If no slot was made, the choice stays and no sound plays.
    if (!first.empty()) {
        choose_slot(l, first);
        l.sound->play(l.home_file("new.wav"));
    }
    QWidget* parent = message_box_parent(l);
    d.window->close();
    if (!told.empty())
        l.dialogs->information(parent, first.empty() ? "Nothing imported" : "Not all imported",
                               qt_text(told));
}

// Handles drops through an event filter, so the panel needs no subclass of its own. The filter is
// a child of the panel and is deleted with it; the launcher is held by reference and must outlive
// both.
void accept_dropped_saves(Launcher& l, QWidget* panel) {
    class DropFilter final : public QObject {
      public:
        DropFilter(Launcher& launcher, QObject* parent) : QObject(parent), l_(launcher) {}
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
                // QDragEnterEvent derives from QDragMoveEvent, so this one cast is valid for both
                // event types.
                auto* drag = static_cast<QDragMoveEvent*>(event);
                if (dropped_path(drag->mimeData())) drag->acceptProposedAction();
                // True stops the event here whether or not the drag was accepted, so the panel's
                // own handlers do not see it.
                return true;
            }
            if (event->type() != QEvent::Drop) return false;
            auto* drop = static_cast<QDropEvent*>(event);
            const std::optional<fs::path> source = dropped_path(drop->mimeData());
            if (!source) return true;
            drop->acceptProposedAction();
            // Out of the drop's handling: its boxes and window must not hold
            // up the program the file came from.
            QTimer::singleShot(0, parent(), guarded(l_, [&launcher = l_, path = *source] {
                                   win_import_from(launcher, path);
                               }));
            return true;
        }

      private:
        // Used for both the drag and the drop, so what is accepted while hovering is judged by the
        // same rule on release. Only the first URL counts: dropping a.zip and b.zip together plans
        // a.zip alone. A web link is not a local file and gives nothing.
        static std::optional<fs::path> dropped_path(const QMimeData* mime) {
            if (!mime || !mime->hasUrls() || mime->urls().isEmpty()) return std::nullopt;
            const QUrl url = mime->urls().first();
            if (!url.isLocalFile()) return std::nullopt;
            return platform::path_from_utf8(url.toLocalFile().toStdString());
        }
        Launcher& l_;
    };
    panel->setAcceptDrops(true);
    panel->installEventFilter(new DropFilter(l, panel));
}

}  // namespace marrowick
