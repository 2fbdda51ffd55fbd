#include "gameversions/version_store.h"

#include <stdexcept>
#include <string>

#include "slots/slot_store.h"

namespace fs = std::filesystem;

namespace marrowick {

void require_plain_name(std::string_view name, std::string_view what) {
    if (is_plain_name(name)) return;
    throw std::invalid_argument(
        std::string(what) + " \"" + std::string(name) +
        "\" cannot name a folder: it must not be empty, contain \\, / or :, or end with a dot "
        "or a blank");
}

void move_folder(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    if (!fs::is_directory(from, ec))
        throw std::runtime_error("cannot rename " + from.string() + ": no such folder");
    // POSIX rename quietly replaces an empty folder, so look first. A target
    // that is the source itself is a change of letter case on a file system
    // that ignores case.
    if (fs::exists(fs::symlink_status(to, ec)) && !fs::equivalent(from, to, ec))
        throw std::runtime_error("cannot rename " + from.string() + " to " + to.string() +
                                 ": the target already exists");
    fs::rename(from, to);
}

}  // namespace marrowick
