#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Which folder is the launcher home, and its data files put there when the
// launcher is installed.
namespace marrowick::platform {

// What the choice depends on, read once at start.
struct HomeFacts {
    std::optional<std::string> marrowick_home;  // MARROWICK_HOME
    std::optional<std::string> xdg_data_home;   // XDG_DATA_HOME
    std::optional<std::string> user_home;       // HOME
    std::filesystem::path working_folder;
    // The folder of the running program; empty when unknown.
    std::filesystem::path program_folder;
};

struct HomeChoice {
    std::filesystem::path home;
    // The installed data files to put in the home; empty: none (the program
    // runs from its build folder).
    std::filesystem::path installed_data;
    // Why this folder, for the trace.
    std::string reason;
};

// The home, by the first that holds:
// 1. MARROWICK_HOME, when set;
// 2. the working folder, when it already is a home (has saves/ or versions/);
// 3. the working folder, when the program is not installed (no
//    ../share/marrowick beside its folder), as a build folder is run;
// 4. $XDG_DATA_HOME/Marrowick (an absolute XDG_DATA_HOME only), else
//    $HOME/.local/share/Marrowick.
// Throws with a message for the player when there is no home to choose.
HomeChoice choose_home(const HomeFacts& facts);

// The facts of this process. On Windows only the working folder counts: the
// unzipped folder is the home.
HomeFacts current_home_facts();

// Makes the home when missing, then copies each installed data file that is
// missing in the home or older there, keeping the installed file's time. The
// player's folders and settings.json are never written, nor an entry that is
// a folder, a link or a special file. Throws with a message naming the path
// when the home is not a folder (a file, a dangling link) or cannot be made.
// Returns the names it copied.
std::vector<std::string> prepare_home(const HomeChoice& choice);

}  // namespace marrowick::platform
