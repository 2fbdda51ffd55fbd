#include "slots/slot_commands.h"

#include <stdexcept>

#include "slots/slot_store.h"
#include "slots/tree_copy.h"

namespace fs = std::filesystem;

namespace marrowick {

namespace {

bool exists_at_all(const fs::path& p) {
    std::error_code ec;
    // A dangling link still takes the name.
    return fs::exists(fs::symlink_status(p, ec));
}

}  // namespace

fs::path create_slot(const fs::path& saves_dir, std::string_view name,
                     const std::optional<fs::path>& import_from) {
    check_save_name(name);
    const fs::path folder = saves_dir / fs::path(name);
    if (exists_at_all(folder))
        throw std::runtime_error("cannot create the save \"" + std::string(name) +
                                 "\": " + folder.string() + " already exists");
    if (import_from)
        tree_copy(*import_from, folder);
    else
        fs::create_directories(folder);
    write_new_marker(folder, name);
    return folder;
}

}  // namespace marrowick
