/*
 * Creates a slot folder in two stages: it is put together under a temporary name in the saves
 * folder, then one rename makes it visible. The checks that need no writing come first, so a
 * refused name leaves the disk untouched. Contents go in before the marker, and the marker before
 * the rename; a failure on the way tries to remove the temporary folder and is passed on with the
 * save's name.
 */
#include "slots/slot_commands.h"

#include <stdexcept>

#include "base/refusal.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "slots/slot_store.h"
#include "slots/tree_copy.h"

namespace fs = std::filesystem;
using marrowick::platform::path_from_utf8;

namespace marrowick {

fs::path create_slot(const fs::path& saves_dir, std::string_view name,
                     const std::optional<fs::path>& import_from) {
    check_save_name(name);
    const fs::path folder = saves_dir / path_from_utf8(name);
    if (platform::name_taken(folder))
        throw Refusal("Name taken",
                      "cannot create the save \"" + std::string(name) + "\": " + folder.string() +
                          " already exists",
                      "Choose another name, or rename or erase the save of that name first.");
    fs::create_directories(saves_dir);
    // Built whole under a temporary name, then published in one rename: no
    // half-made slot, with another slot's marker, is ever seen.
    const fs::path built = platform::temporary_path(saves_dir, "new");
    try {
        if (import_from) {
            // The state taken before the copy is compared again after it, so files written
            // meanwhile fail the import rather than leave a mix of old and new. No state at all
            // means nothing is copied.
            const std::optional<TreeState> before = settled_tree_state(*import_from);
            if (before) tree_copy(*import_from, built, {.flush = true});
            if (!before || !still_as(*import_from, *before))
                throw Refusal("Game still saving",
                              import_from->string() + " changed while it was copied",
                              "Try again once the game has stopped writing.");
        } else {
            fs::create_directory(built);
        }
        write_new_marker(built, name);
        // The name was free at the first check but may have been taken while the copy ran.
        if (!platform::publish_new_folder(built, folder))
            throw std::runtime_error(folder.string() + " already exists");
    } catch (const std::exception& e) {
        try {
            platform::remove_tree(built);
        } catch (const std::exception&) {
            // A temporary entry: start-up removes what is left of it.
        }
        rethrow_in_context(
            e, "cannot create the save \"" + std::string(name) + "\", so nothing was created: ");
    }
    return folder;
}

}  // namespace marrowick
