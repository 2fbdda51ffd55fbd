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

std::string save_name_problem(std::string_view name) {
    if (is_plain_name(name)) return {};
    if (name.empty()) return "it is empty";
    if (name == ".") return "it stands for the saves folder itself";
    if (name == "..") return "it stands for the folder holding the saves folder";
    for (const char c : {'\\', '/', ':'})
        if (name.find(c) != std::string_view::npos) return std::string("it contains \"") + c + "\"";
    if (name.back() == '.') return "it ends with a dot";
    return "it ends with a blank";
}

void check_save_name(std::string_view name) {
    const std::string problem = save_name_problem(name);
    if (!problem.empty())
        throw std::invalid_argument("the name \"" + std::string(name) +
                                    "\" cannot name a save: " + problem);
}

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

void rename_slot_folder(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    if (!fs::is_directory(from, ec))
        throw std::runtime_error("cannot rename " + from.string() + ": no such save folder");
    if (exists_at_all(to))
        throw std::runtime_error("cannot rename " + from.string() + " to " + to.string() +
                                 ": it already exists");
    fs::rename(from, to);
}

}  // namespace marrowick
