#pragma once

#include <chrono>
#include <string>

class QCheckBox;
class QLineEdit;
class QWidget;

namespace marrowick {

struct Launcher;
struct MarkerHome;

// The saves panel's buttons and the Run button.
void run_undertale(Launcher& launcher);
// How long Kill does nothing once it has appeared: the rest of a double
// click on Run, even a slow one, never ends the game.
inline constexpr std::chrono::milliseconds kill_guard{2000};
void kill_undertale(Launcher& launcher);
void save(Launcher& launcher);
void new_save(Launcher& launcher);
void delete_save(Launcher& launcher);
void win_rename_save(Launcher& launcher);
// The History button and Ctrl+H: the history of the slot the chooser names,
// or the trash when no such slot exists.
void open_history(Launcher& launcher);

// Whether a line of the process list is the game's image name.
bool game_running(const std::string& process_list);

// Whether the game runs now: the one Run started, or one the system lists.
// Reads the process list: for a player's command, not for the refresh.
bool game_runs_now(Launcher& launcher);

// Whether the game runs now on the save `slot`: the live folder belongs to it.
bool game_runs_on(Launcher& launcher, const std::string& slot);

// The refresh's look at the game Run started: whether it still runs. Once it
// has ended, it is no longer followed, and a game that did not start is told
// in a box (after the refresh run, on the UI loop).
bool follow_started_game(Launcher& launcher);

// Turns the start button into Kill (`kills`) or Run: its picture, its action
// and what it says to a screen reader and in its tooltip.
void show_start_button(Launcher& launcher, bool kills);

// The copy-back the refresh runs when the game has written a new "file0": the
// "* Saving..." notice, the copy into the slot, the sound. The notice closes
// 2500 ms later whether or not the copy succeeded. A copy that fails leaves
// the save's time unacted on, so the next refresh tries it again, without a
// notice until it is made.
void auto_save(Launcher& launcher);

// Says, once a launcher run, that another home swapped the live folder in and
// that nothing is copied from it until Run is pressed here.
void tell_live_elsewhere(Launcher& launcher, const MarkerHome& other);

// Shows the summary of the slot named `slot_text` in the four summary labels.
void show_summary(Launcher& launcher, const std::string& slot_text);

// The New save dialog's own fields; each open dialog has its own.
struct NewSaveDialog {
    QWidget* window = nullptr;
    QLineEdit* entry_win_newversion_nameversion = nullptr;
    QCheckBox* var_toggle = nullptr;
};

// Creates the slot named in the dialog (a copy of the live folder when its box
// is checked), refreshes at once and closes the dialog; on failure it stays open.
void newing_save(Launcher& launcher, const NewSaveDialog& dialog);

// The Rename save dialog's own fields.
struct RenameSaveDialog {
    QWidget* window = nullptr;
    QLineEdit* Entry_winrename_namesave = nullptr;
};

// Renames the slot the chooser names now to the dialog's name, folder then
// marker, and closes the dialog; on failure it stays open.
void rename_save(Launcher& launcher, const RenameSaveDialog& dialog);

}  // namespace marrowick
