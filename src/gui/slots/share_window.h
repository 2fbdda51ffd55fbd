#pragma once

// Saves shared with other players and homes: the saves panel's EXPORT and
// IMPORT, the History window's Export, and files dropped on the saves panel.
// Saves are kilobytes and the core caps what it reads and writes, so all of
// it runs on the UI thread.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "slots/share.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QWidget;

namespace marrowick {

struct HistoryWindow;
struct Launcher;

// Where a file dialog asks for, and what it proposes.
struct PathQuestion {
    enum class Kind { zip_to_write, zip_to_read, folder };
    Kind kind = Kind::zip_to_read;
    const char* name = "";  // the dialog's object name
    std::string title;
    std::filesystem::path proposed;  // a folder, or a file in one
};

// The launcher's file dialog (Qt's own, the same under every window system),
// over `parent`; nothing when the player gives up.
std::optional<std::filesystem::path> ask_path(QWidget* parent, const PathQuestion& question);

// The zip an export of the slots `names` proposes: "<name>.zip" for one slot,
// "saves.zip" for several.
std::string proposed_zip_name(const std::vector<std::string>& names);

// The saves panel's EXPORT: the slots in a list to tick, the chosen one ticked.
void win_export_save(Launcher& launcher);

// The Export saves dialog's own fields.
struct ExportSaveDialog {
    QWidget* window = nullptr;
    QListWidget* list = nullptr;  // one checkable line per slot, its text the slot's name
    QPushButton* ok = nullptr;    // greyed while no slot is ticked
};

// Asks where to write the zip of the ticked slots (the home's folder
// proposed), writes it and closes the dialog; left open when the player gives
// up on the file dialog.
void exporting_save(Launcher& launcher, const ExportSaveDialog& dialog);

// The History window's Export: the chosen line (a snapshot, what the slot
// holds now, or an erased save) to a zip, "<slot>.zip" proposed, under the
// name the player gives the zip.
void export_chosen(Launcher& launcher, HistoryWindow& window);

// The Import saves window: where the saves come from, the plan (what it would
// create, each entry's problem in plain words) and the name of the chosen entry.
struct ImportSaveDialog {
    QWidget* window = nullptr;
    QPushButton* from_zip = nullptr;
    QPushButton* from_folder = nullptr;
    QPushButton* from_home = nullptr;
    QCheckBox* with_history = nullptr;  // for another home: its history comes too
    QLabel* source = nullptr;
    QListWidget* list = nullptr;  // one line per entry of the plan
    QLineEdit* entry_name = nullptr;
    QPushButton* ok = nullptr;  // greyed while nothing can be imported
    std::optional<ImportPlan> plan;
};

// The saves panel's IMPORT: the Import saves window, with no plan yet.
void win_import_save(Launcher& launcher);

// The Import saves window with the plan of `source` (a zip file or a folder),
// as a file dropped on the saves panel opens it. A source the core refuses is
// told in a plain box and no window stays.
void win_import_from(Launcher& launcher, const std::filesystem::path& source);

// Makes the plan of `source` the window's: a zip or a folder, or, when
// `home`, another launcher home (with its history when the box is ticked).
void plan_into(Launcher& launcher, ImportSaveDialog& dialog, const std::filesystem::path& source,
               bool home);

// Gives the chosen entry the name typed and says again what stands in each entry's way.
void rename_chosen_entry(Launcher& launcher, ImportSaveDialog& dialog);

// Creates the slots of the plan, refreshes the choosers, chooses the first
// slot made and closes the window; an entry that failed is told in a box.
void importing_save(Launcher& launcher, ImportSaveDialog& dialog);

// Lets the player drop a zip or a folder on the saves panel `panel`: it opens
// the Import saves window with its plan.
void accept_dropped_saves(Launcher& launcher, QWidget* panel);

}  // namespace marrowick
