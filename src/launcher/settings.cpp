#include "launcher/settings.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "base/refusal.h"
#include "base/text.h"
#include "platform/files.h"

namespace fs = std::filesystem;

namespace marrowick {

namespace {

// "line L, column C (byte B)" of the byte at 1-based offset `byte`.
std::string text_position(const std::string& text, std::size_t byte) {
    std::size_t line = 1;
    std::size_t column = 1;
    for (std::size_t i = 0; i + 1 < byte && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column) + " (byte " +
           std::to_string(byte) + ")";
}

// The player's own file, to mend by hand.
Refusal broken(const std::string& why) {
    return Refusal("Settings file broken", why,
                   "Mend the file, or delete it for the built-in settings, then start Marrowick "
                   "again.");
}

}  // namespace

Settings load_settings(const fs::path& home) {
    Settings s;
    const fs::path file = home / settings_file_name;
    std::error_code ec;
    if (!fs::exists(file, ec)) return s;
    const std::string text = platform::read_regular_file(file, true);
    if (!is_valid_utf8(text))
        throw broken(file.string() + " holds bytes that do not decode as UTF-8 text");
    nlohmann::json doc;
    try {
        doc = nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& e) {
        // The parser's message quotes what it read, and this file holds the
        // webhook's token: say only where.
        throw broken(file.string() + " is not valid JSON: syntax error at " +
                     text_position(text, e.byte));
    }
    if (!doc.is_object()) throw broken(file.string() + " is not a JSON object");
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
        if (!it->is_string()) throw broken(file.string() + ": " + key + " must be a text");
        s.*member = it->get<std::string>();
    }
    const std::pair<const char*, int Settings::*> durations[] = {
        {"history_all_hours", &Settings::history_all_hours},
        {"history_daily_days", &Settings::history_daily_days},
        {"trash_days", &Settings::trash_days},
    };
    auto duration = [&](const char* key) {
        const nlohmann::json& value = doc[key];
        if (!value.is_number_integer() || value.get<long long>() < 0 ||
            value.get<long long>() > 1'000'000)
            throw broken(file.string() + ": " + key + " must be a whole number from 0 to 1000000");
        return value.get<int>();
    };
    for (const auto& [key, member] : durations)
        if (doc.contains(key)) s.*member = duration(key);
    // null, like no key at all: one snapshot a month, for ever.
    if (doc.contains("history_monthly_months") && !doc["history_monthly_months"].is_null())
        s.history_monthly_months = duration("history_monthly_months");
    return s;
}

Remembered load_remembered(const fs::path& home) {
    Remembered r;
    try {
        const fs::path file = home / state_file_name;
        std::error_code ec;
        if (!fs::is_regular_file(file, ec)) return r;
        const nlohmann::json doc = nlohmann::json::parse(platform::read_text_file(file));
        if (!doc.is_object()) return r;
        for (const auto& [key, member] :
             {std::pair{"version", &Remembered::version}, std::pair{"slot", &Remembered::slot}}) {
            const auto it = doc.find(key);
            if (it != doc.end() && it->is_string()) r.*member = it->get<std::string>();
        }
    } catch (const std::exception&) {
        return {};  // nothing remembered is all a broken file costs
    }
    return r;
}

void save_remembered(const fs::path& home, const Remembered& r) {
    const nlohmann::json doc = {{"version", r.version}, {"slot", r.slot}};
    // A name that is not UTF-8 is stored with replacement characters: it then
    // matches nothing at the next start, which chooses as if none were remembered.
    platform::write_file_beside(
        home / state_file_name,
        doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
}

}  // namespace marrowick
