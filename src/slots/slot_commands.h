#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "slots/slot_store.h"

namespace marrowick {

// Refuses a name that cannot name a save, saying why.
inline void check_save_name(std::string_view name) {
    require_plain_name(name, "a save", "the saves folder");
}

// Makes the slot folder `saves_dir / name`, with missing parents: a copy of the
// folder `import_from` when given, else empty; then writes its own marker (one
// copied along is replaced). Refuses a name that is not plain and a folder that
// already exists before touching anything. The slot appears whole or not at
// all; an import that changed while it was copied creates nothing. Returns the
// new folder.
std::filesystem::path create_slot(const std::filesystem::path& saves_dir, std::string_view name,
                                  const std::optional<std::filesystem::path>& import_from);

}  // namespace marrowick
