#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace marrowick {

// Why `name` cannot name a save folder under the saves folder, or an empty
// text when it can (exactly the plain names).
std::string save_name_problem(std::string_view name);

// Throws std::invalid_argument saying why when `name` cannot name a save.
void check_save_name(std::string_view name);

// Makes the slot folder `saves_dir / name`, with missing parents: a copy of the
// folder `import_from` when given, else empty; then writes its own marker (one
// copied along is replaced). Refuses a name that is not plain and a folder that
// already exists before touching anything. Returns the new folder.
std::filesystem::path create_slot(const std::filesystem::path& saves_dir, std::string_view name,
                                  const std::optional<std::filesystem::path>& import_from);

// Renames the slot folder `from` to `to`. Fails, changing nothing, when `from`
// is no folder or `to` already exists (POSIX rename would replace an empty
// folder silently).
void rename_slot_folder(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace marrowick
