#include "slots/summary.h"

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "slots/ini.h"

namespace fs = std::filesystem;

namespace marrowick {

namespace {

std::string strip_quotes(const std::string& value) {
    const auto first = value.find_first_not_of('"');
    if (first == std::string::npos) return {};
    return value.substr(first, value.find_last_not_of('"') - first + 1);
}

// Offset of the start of UTF-8 character number `n` (or the end).
std::size_t char_offset(const std::string& s, std::size_t n) {
    std::size_t i = 0;
    for (std::size_t count = 0; i < s.size() && count < n; ++count) {
        ++i;
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    }
    return i;
}

std::size_t char_count(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

const std::string& required(const IniSection& general, const char* key, const fs::path& file) {
    const std::string* value = general.find(key);
    if (!value)
        throw std::runtime_error(file.string() + " has no key " + key + " in section [General]");
    return *value;
}

}  // namespace

std::optional<double> parse_number(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string::npos) return std::nullopt;
    const std::string t = text.substr(first, text.find_last_not_of(" \t\r\n\f\v") - first + 1);
    // strtod also reads hexadecimal; the game never writes it and it is no decimal number.
    if (t.find_first_of("xX") != std::string::npos) return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(t.c_str(), &end);
    if (end != t.c_str() + t.size()) return std::nullopt;
    return value;
}

SlotSummary summarize_slot(const fs::path& saves_dir, const std::string& slot_text,
                           const nlohmann::json& rooms) {
    const fs::path file = saves_dir / slot_text / "undertale.ini";
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return {"", "", "", "Save Empty", "red", ""};

    const IniDocument doc = read_ini_file(file);
    const IniSection* general = doc.find_section("General");
    if (!general) throw std::runtime_error(file.string() + " has no section [General]");

    SlotSummary s;
    const std::string love = strip_quotes(required(*general, "Love", file));
    const auto number = parse_number(love);
    if (!number)
        throw std::runtime_error(file.string() + ": Love \"" + love + "\" is not a number");
    s.route = *number == 1.0 ? "Pacifist" : "Genocide or neutral";
    s.route_color = *number == 1.0 ? "green" : "orange";

    s.name = "Name:" + strip_quotes(required(*general, "Name", file));
    s.name_color = "white";
    s.lv = "Lv:" + love.substr(0, char_offset(love, 4));

    const std::string room = strip_quotes(required(*general, "Room", file));
    const std::size_t length = char_count(room);
    const std::string key = length > 7 ? room.substr(0, char_offset(room, length - 7)) : "";
    const auto it = rooms.find(key);
    s.location = it == rooms.end() ? "Location not found"
                 : it->is_string() ? it->get<std::string>()
                                   : it->dump();
    return s;
}

}  // namespace marrowick
