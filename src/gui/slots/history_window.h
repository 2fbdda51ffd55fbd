#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/settings.h"
#include "slots/history.h"
#include "slots/swap.h"
#include "slots/trash.h"

class QLabel;
class QListWidget;
class QPushButton;
class QWidget;

namespace marrowick {

struct Launcher;

// The retention the settings ask for.
Retention retention_of(const Settings& settings);

// Start-up: finishes an erase or a restore cut by a crash, empties the trash
// of what is older than the settings keep, prunes every history and copies
// back progress written while the launcher was closed. Failures are traced:
// none of this may keep the launcher from starting.
void start_up_history(Launcher& launcher);

// After each copy-back (whose worker has pruned the slot's history): tells a
// history problem.
void after_copy_back(Launcher& launcher, const CopyBack& result);

// Tells the player once a run, in a box opened from the UI loop so that the
// save under way and the refresh do not wait for it; traced every time.
void tell_history_problem(Launcher& launcher, const std::string& problem);

// One line of the History window: when the game wrote that save (else when
// it was kept) in local time, then the summary the main window shows.
std::string history_line(const std::filesystem::path& folder, Clock::time_point kept,
                         const nlohmann::json& rooms);

// The History window's widgets and what its list shows.
struct HistoryWindow {
    QWidget* window = nullptr;
    QLabel* title = nullptr;
    QLabel* status = nullptr;
    QListWidget* list = nullptr;
    QPushButton* show_history = nullptr;
    QPushButton* show_trash = nullptr;
    QPushButton* restore = nullptr;
    QPushButton* export_line = nullptr;      // the chosen line to a zip
    QPushButton* delete_for_good = nullptr;  // trash only
    QPushButton* empty_trash = nullptr;      // trash only
    std::string slot;                        // the chooser's text when it opened
    bool trash = false;
    // Of the list's lines, snapshots or trash entries; empty for the line of
    // what the slot holds now, which is no snapshot.
    std::vector<std::string> ids;
    std::string shown_state;  // what the list was filled from, to refill on a change only
};

// Shows the snapshots and what the slot holds now, newest first by the time
// the game wrote them, or the erased saves; keeps the chosen line.
void fill_history(Launcher& launcher, HistoryWindow& window);

// Fills the list again when the history or the trash changed since it was
// filled; the window's own timer calls it while it is open.
void refresh_history(Launcher& launcher, HistoryWindow& window);

// The trash's two deletions, each after a question whose default is No.
void delete_chosen_for_good(Launcher& launcher, HistoryWindow& window);
void empty_the_trash(Launcher& launcher, HistoryWindow& window);

// Restore: the chosen snapshot into the slot (refused while the game runs on
// that slot), or the chosen erased save out of the trash.
void restore_chosen(Launcher& launcher, HistoryWindow& window);

}  // namespace marrowick
