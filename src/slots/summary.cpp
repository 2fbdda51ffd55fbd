#include "slots/summary.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include "base/text.h"
#include "platform/file_tree.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "slots/ini.h"
#include "slots/slot_store.h"

namespace fs = std::filesystem;
using marrowick::platform::path_from_utf8;

namespace marrowick {

namespace {

std::string strip_quotes(const std::string& value) {
    const auto first = value.find_first_not_of('"');
    if (first == std::string::npos) return {};
    return value.substr(first, value.find_last_not_of('"') - first + 1);
}

const std::string& required(const IniSection& general, const char* key, const fs::path& file) {
    const std::string* value = general.find(key);
    if (!value)
        throw std::runtime_error(file.string() + " has no key " + key + " in section [General]");
    return *value;
}

}  // namespace

std::optional<double> parse_number(const std::string& text) {
    const std::string t(trim(text));
    if (t.empty()) return std::nullopt;
    // strtod also reads hexadecimal; the game never writes it and it is no decimal number.
    if (t.find_first_of("xX") != std::string::npos) return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(t.c_str(), &end);
    if (end != t.c_str() + t.size()) return std::nullopt;
    return value;
}

namespace {

SlotSummary save_empty() {
    return {"", "", "", "Save Empty", "red", ""};
}

SlotSummary summarize_text(const fs::path& file, const std::string& text,
                           const nlohmann::json& rooms) {
    const IniDocument doc = parse_ini_file_text(file, text);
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
    s.lv = "Lv:" + love.substr(0, utf8_offset(love, 4));

    const std::string room = strip_quotes(required(*general, "Room", file));
    const std::size_t length = utf8_length(room);
    const std::string key = length > 7 ? room.substr(0, utf8_offset(room, length - 7)) : "";
    const auto it = rooms.find(key);
    s.location = it == rooms.end() ? "Location not found"
                 : it->is_string() ? it->get<std::string>()
                                   : it->dump();
    return s;
}

SummaryCache::FileKey key_of(const platform::EntryInfo& st) {
    return {st.device, st.inode, static_cast<std::int64_t>(st.size), st.modified_ns, st.changed_ns};
}

[[noreturn]] void cannot_read(const fs::path& file, std::error_code error) {
    throw std::runtime_error("cannot read " + file.string() + ": " + error.message());
}

}  // namespace

SlotSummary summarize_slot(const fs::path& saves_dir, const std::string& slot_text,
                           const nlohmann::json& rooms) {
    return SummaryCache().summarize(saves_dir, slot_text, rooms);
}

SlotSummary SummaryCache::summarize(const fs::path& saves_dir, const std::string& slot_text,
                                    const nlohmann::json& rooms) {
    // Only a slot folder's own file: the text never leads out of the saves
    // folder (a NUL would cut the path short where the system reads it).
    if (slot_text.find('\0') != std::string::npos || !slot_exists(saves_dir, slot_text))
        return save_empty();
    const fs::path file = saves_dir / path_from_utf8(slot_text) / "undertale.ini";
    // A FIFO or device is never opened: it could block or do something.
    if (platform::entry_info(file, true).kind != platform::EntryKind::file) return save_empty();

    std::error_code ec;
    platform::File in = platform::File::open(file, true, ec);
    if (!in) cannot_read(file, ec);
    const platform::EntryInfo st = in.info(ec);
    if (ec) cannot_read(file, ec);
    if (st.kind != platform::EntryKind::file) return save_empty();
    const FileKey key = key_of(st);
    if (const auto it = entries_.find(file); it != entries_.end() && it->second.key == key) {
        if (it->second.failure) std::rethrow_exception(it->second.failure);
        return it->second.summary;
    }

    ++reads_;
    const std::string text = in.read_rest(ec);
    if (ec) cannot_read(file, ec);

    // Kept only when a later change would show in the key: the file system's
    // clock ticks coarsely, so a change in the same tick as the last one
    // would carry the same change time.
    const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    const bool settled = now - key.changed_ns >=
                         std::chrono::duration_cast<std::chrono::nanoseconds>(settle_).count();
    entries_.erase(file);
    // One entry per slot looked at; a bound all the same.
    if (entries_.size() >= 1024) entries_.clear();
    try {
        SlotSummary summary = summarize_text(file, text, rooms);
        if (settled) entries_[file] = Entry{key, summary, nullptr};
        return summary;
    } catch (...) {
        if (settled) entries_[file] = Entry{key, {}, std::current_exception()};
        throw;
    }
}

}  // namespace marrowick
