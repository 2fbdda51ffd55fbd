#pragma once

#include <filesystem>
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
};

inline constexpr const char* settings_file_name = "settings.json";

// Throws naming the file when it exists but is not a JSON object of strings.
Settings load_settings(const std::filesystem::path& home);

}  // namespace marrowick
