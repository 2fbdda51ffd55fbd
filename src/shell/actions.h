#pragma once

namespace marrowick {

struct Launcher;

// One function per button of the main window.
void run_undertale(Launcher& launcher);
void kill_undertale(Launcher& launcher);
void save(Launcher& launcher);
void new_save(Launcher& launcher);
void delete_save(Launcher& launcher);
void win_rename_save(Launcher& launcher);
void new_version(Launcher& launcher);
void delete_version(Launcher& launcher);
void win_rename_version(Launcher& launcher);

}  // namespace marrowick
