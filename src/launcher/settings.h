#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace marrowick {

// The outside addresses, read from "settings.json" in the launcher home.
// Missing file or key: the built-in default. The webhook has none: without it
// no report is sent. The webhook address is a secret: never trace or show it.
struct Settings {
    std::string update_repository = "marrowick-launcher/Marrowick";
    std::string download_repository = "marrowick-launcher/undertale-versions";
    std::string feedback_webhook_url;
    std::string api_base_url = "https://api.github.com";
    std::string web_base_url = "https://github.com";
    std::string ca_file;  // empty: the system's trusted roots
    // How long the save history and the trash keep things: every snapshot of
    // the last hours, then one a day, then one a month (months unset: forever).
    int history_all_hours = 24;
    int history_daily_days = 30;
    std::optional<int> history_monthly_months;
    int trash_days = 30;
};

inline constexpr char settings_file_name[] = "settings.json";

// What the launcher remembers between runs, in "state.json" beside the
// settings: the version and slot of the last Run. Not settings: the player
// never edits it, and losing it loses nothing.
struct Remembered {
    std::string version;
    std::string slot;
};

inline constexpr char state_file_name[] = "state.json";

// A missing or broken file, or a key that is not a text, remembers nothing.
Remembered load_remembered(const std::filesystem::path& home);

// Written whole beside the old one and renamed over it. Throws naming the file.
void save_remembered(const std::filesystem::path& home, const Remembered& remembered);

// Throws a Refusal naming the file when it exists but is not a JSON object of strings
// (and, for the history and trash durations, of whole numbers from 0).
Settings load_settings(const std::filesystem::path& home);

}  // namespace marrowick
