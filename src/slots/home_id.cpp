/*
 * Settles whether the live folder belongs to this home or another by comparing the id and folder
 * in its marker with this home's own. The id is read from disk for each question and not cached.
 * Until keep_home_id has stored one, this_home hands out an empty id. Ids and markers that can't
 * be read become empty results here, while an error from writing the id goes on to the caller.
 */
#include "slots/home_id.h"

#include <cctype>
#include <random>
#include <system_error>

#include "base/trace.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace fs = std::filesystem;

namespace marrowick {

namespace {

constexpr std::size_t id_length = 32;

// Accepts only the form new_id writes. Ids are compared as plain strings, so an upper-case
// spelling must not pass as a second form of the same id.
bool is_id(const std::string& text) {
    if (text.size() != id_length) return false;
    for (const char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c)) ||
            std::isupper(static_cast<unsigned char>(c)))
            return false;
    return true;
}

std::string new_id() {
    std::random_device random;
    static const char digits[] = "0123456789abcdef";
    std::string id;
    for (std::size_t i = 0; i < id_length; ++i) id += digits[random() % 16];
    return id;
}

}  // namespace

std::optional<std::string> read_home_id(const fs::path& home) {
    try {
        std::string text = platform::read_regular_file(home / home_id_file_name, false);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        if (is_id(text)) return text;
    } catch (const std::exception&) {
    }
    // A missing file, a failed read and malformed text all end here, so keep_home_id then writes a
    // new id in each case.
    return std::nullopt;
}

void keep_home_id(const LauncherValues& v) {
    if (read_home_id(v.var_launcher_path)) return;
    platform::write_file_beside(v.var_launcher_path / home_id_file_name, new_id() + "\n");
}

MarkerHome this_home(const LauncherValues& v) {
    return {read_home_id(v.var_launcher_path).value_or(""), platform::utf8(v.var_launcher_path)};
}

bool is_other_home(const LauncherValues& v, const MarkerHome& recorded) {
    std::error_code ec;
    const fs::path where = platform::path_from_utf8(recorded.folder);
    // With `ec` given, a recorded folder that is gone yields false instead of throwing, and the
    // ids decide.
    const bool same_folder =
        !recorded.folder.empty() && fs::equivalent(where, v.var_launcher_path, ec);
    if (same_folder) return false;
    // A home without an id compares unequal to every recorded id, even an empty one.
    if (recorded.id != read_home_id(v.var_launcher_path)) return true;
    return !recorded.folder.empty() && read_home_id(where) == recorded.id;
}

std::optional<MarkerHome> live_home_elsewhere(const LauncherValues& v) {
    const fs::path& live = v.save_appdata_local;
    if (!has_marker(live)) return std::nullopt;
    std::optional<MarkerHome> recorded;
    try {
        recorded = read_marker_home(live);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!recorded || !is_other_home(v, *recorded)) return std::nullopt;
    return recorded;
}

void trace_live_elsewhere(const MarkerHome& other) {
    trace("the live save folder belongs to Marrowick in " +
          (other.folder.empty() ? std::string("another home") : other.folder) + " (home " +
          other.id + "): nothing is copied from it until Run is pressed here");
}

}  // namespace marrowick
