/*
 * Loads the settings by laying the texts found in the home's JSON file over the defaults of
 * Settings. A problem with the file's content ends the load with an exception that names the file,
 * so a caller never gets a half-filled result.
 */
#include "online/settings.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "slots/ini.h"

namespace fs = std::filesystem;

namespace marrowick {

Settings load_settings(const fs::path& home) {
    Settings s;
    const fs::path file = home / settings_file_name;
    std::error_code ec;
    if (!fs::exists(file, ec)) return s;
    nlohmann::json doc;
    try {
        doc = nlohmann::json::parse(read_text_file(file));
    } catch (const nlohmann::json::parse_error& e) {
        throw std::runtime_error(file.string() + " is not valid JSON: " + e.what());
    }
    if (!doc.is_object()) throw std::runtime_error(file.string() + " is not a JSON object");
    // Pairs each key with the member it fills, so one loop checks and copies them all; a new text
    // setting needs a row here. Keys in the file without a row are ignored.
    const std::pair<const char*, std::string Settings::*> keys[] = {
        {"update_repository", &Settings::update_repository},
        {"download_repository", &Settings::download_repository},
        {"feedback_webhook_url", &Settings::feedback_webhook_url},
        {"api_base_url", &Settings::api_base_url},
        {"web_base_url", &Settings::web_base_url},
        {"ca_file", &Settings::ca_file},
    };
    for (const auto& [key, member] : keys) {
        const auto it = doc.find(key);
        if (it == doc.end()) continue;
        if (!it->is_string())
            throw std::runtime_error(file.string() + ": " + key + " must be a text");
        s.*member = it->get<std::string>();
    }
    return s;
}

}  // namespace marrowick
