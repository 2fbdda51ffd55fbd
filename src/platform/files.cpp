/*
 * Makes and recognises the names of temporary entries, and builds folder operations from
 * lower-level calls declared in files.h, such as exchange_folder, flush_folder and remove_tree.
 * What temporary_name makes has to pass is_temporary_name, because list_folders hides entries by
 * that test. Both move_folder and delete_folder rename, report the step through crash_point and
 * then flush the parent folder; delete_folder removes content only after that. The crash hook is
 * one atomic shared by all threads, while the random generator is kept per thread.
 */
#include "platform/files.h"
#include "platform/test_switches.h"

#include <atomic>
#include <random>
#include <stdexcept>

#include "base/names.h"
#include "base/refusal.h"
#include "base/text.h"
#include "platform/paths.h"

namespace fs = std::filesystem;

namespace marrowick::platform {

namespace {

// Windows drops a final dot from a name: a leading blank marks them there.
#ifdef _WIN32
constexpr std::string_view temporary_prefix = " .marrowick-";
constexpr std::string_view temporary_suffix = "";
#else
constexpr std::string_view temporary_prefix = ".marrowick-";
constexpr std::string_view temporary_suffix = ".";
#endif
constexpr std::size_t tag_length = 12;

std::atomic<CrashPointHook> crash_point_hook{nullptr};

}  // namespace

void set_crash_point_hook(CrashPointHook hook) {
    crash_point_hook = hook;
}

void crash_point(const char* instant) {
    if (const CrashPointHook hook = crash_point_hook.load(std::memory_order_relaxed)) hook(instant);
}

std::string temporary_kind(std::string_view temporary) {
    // Needs a name whose length is_temporary_name has checked: the subtraction is unsigned and
    // would wrap on a shorter one. With a prefix of 11 and a suffix of 1, a name of kind "old" is
    // 28 long, so end is 28 - 1 - 12 - 1 = 14 and the kind is the 3 characters from 11.
    const std::size_t end = temporary.size() - temporary_suffix.size() - tag_length - 1;
    return std::string(temporary.substr(temporary_prefix.size(), end - temporary_prefix.size()));
}

std::string blank_temporary_tags(std::string_view text) {
    std::string out;
    std::size_t at = 0;
    for (std::size_t found; (found = text.find(temporary_prefix, at)) != std::string_view::npos;) {
        std::size_t end = found + temporary_prefix.size();
        while (end < text.size() && text[end] >= 'a' && text[end] <= 'z') ++end;
        // Taken as a name only whole: a kind, a dash, the tag and the suffix.
        const std::size_t tag = end + 1;
        // The length test comes before text[end] and keeps that read in range. substr stops at the
        // end of the text, so a name cut off before its suffix fails is_temporary_name.
        if (end > found + temporary_prefix.size() && tag + tag_length <= text.size() &&
            text[end] == '-' &&
            is_temporary_name(
                text.substr(found, tag + tag_length + temporary_suffix.size() - found))) {
            out += text.substr(at, tag - at);
            out.append(tag_length, '*');
            at = tag + tag_length;
        } else {
            out += text.substr(at, end - at);
            // Resuming after the prefix and its letters keeps the loop moving; another prefix may
            // start right here.
            at = end;
        }
    }
    out += text.substr(at);
    return out;
}

// `kind` must be one or more letters a to z: is_temporary_name rejects anything else, and
// list_folders would then show the entry.
std::string temporary_name(std::string_view kind) {
    thread_local std::mt19937_64 rng{std::random_device{}()};
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string name(temporary_prefix);
    name += kind;
    name += '-';
    for (std::size_t i = 0; i < tag_length; ++i) name += digits[rng() % 36];
    name += temporary_suffix;
    return name;
}

fs::path temporary_path(const fs::path& dir, std::string_view kind) {
    return dir / path_from_utf8(temporary_name(kind));
}

bool is_temporary_name(std::string_view name) {
    // The two ones are a kind of one letter and its dash: 11 + 1 + 1 + 12 + 1 = 26 with the dotted
    // suffix. Shorter names are refused before the index below could wrap.
    const std::size_t least =
        temporary_prefix.size() + 1 + 1 + tag_length + temporary_suffix.size();
    if (name.size() < least || !name.starts_with(temporary_prefix) ||
        !name.ends_with(temporary_suffix) ||
        name[name.size() - temporary_suffix.size() - tag_length - 1] != '-')
        return false;
    for (const char c : name.substr(name.size() - temporary_suffix.size() - tag_length, tag_length))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return false;
    const std::string kind = temporary_kind(name);
    for (const char c : kind)
        if (c < 'a' || c > 'z') return false;
    return !kind.empty();
}

std::string read_text_file(const std::filesystem::path& file, bool follow_links) {
    std::string text = read_regular_file(file, follow_links);
    if (!is_valid_utf8(text))
        throw std::runtime_error(file.string() + " holds bytes that do not decode as UTF-8 text");
    return text;
}

void replace_folder(const fs::path& built, const fs::path& target) {
    // The old folder is deleted only after exchange_folder has flushed the swap, and a failed
    // deletion does not fail the replacement.
    remove_quietly(exchange_folder(built, target));
}

bool name_taken(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

void move_folder(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(from, ec)))
        throw Refusal(
            "Not found",
            "cannot rename " + from.string() + ": no such folder (a link to one is not followed)",
            "Choose one from the list.");
    // A target that is the source under another name is a change of letter
    // case on a file system that ignores case.
    const bool case_change = from.filename() != to.filename() && fs::equivalent(from, to, ec);
    // equivalent gives false when `to` does not exist, and ec keeps that from throwing. Equal file
    // names are no case change, so moving a folder onto itself is refused as taken.
    if (name_taken(to) && !case_change)
        throw Refusal(
            "Name taken",
            "cannot rename " + from.string() + " to " + to.string() + ": it already exists",
            "Choose another name.");
    fs::rename(from, to);
    crash_point("folder renamed");
    flush_folder(to.parent_path());
}

void delete_folder(const fs::path& folder) {
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(folder, ec)))
        throw std::runtime_error("cannot delete " + folder.string() + ": it is not a folder");
    const fs::path aside = temporary_path(folder.parent_path(), "old");
    fs::rename(folder, aside);
    crash_point("folder renamed to be deleted");
    flush_folder(folder.parent_path());
    // Throws on failure, unlike remove_quietly; by then the folder's own name is gone and the rest
    // lies under the temporary one.
    remove_tree(aside);
}

std::vector<std::string> list_folders(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        std::error_code ec;
        std::string name = utf8(entry.path().filename());
        // is_directory follows links, hence the second test. An entry whose type cannot be read is
        // left out instead of ending the listing.
        if (entry.is_directory(ec) && !entry.is_symlink(ec) && !is_temporary_name(name))
            names.push_back(std::move(name));
    }
    return names;
}

bool folder_entry_exists(const fs::path& dir, std::string_view name) {
    std::error_code ec;
    return is_plain_name(name) &&
           fs::is_directory(fs::symlink_status(dir / path_from_utf8(name), ec));
}

void remove_quietly(const fs::path& path) {
    try {
        remove_tree(path);
    } catch (const std::exception&) {
        // Under a temporary name: start-up removes what is left.
    }
}

}  // namespace marrowick::platform
