#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace marrowick {

// The copy failed for these files (or, for a source or destination that could
// not be used at all, for that folder); the others were copied.
class TreeCopyError : public std::runtime_error {
  public:
    TreeCopyError(const std::string& what, std::vector<std::filesystem::path> failed)
        : std::runtime_error(what), failed_files(std::move(failed)) {}
    std::vector<std::filesystem::path> failed_files;
};

// Merge-copies the folder tree `from` into `to`: creates `to` and missing
// folders, copies every file with its content, times and read-only attribute
// (each written under a temporary name beside its target and renamed over it,
// so no file is ever half-written), leaves files only in `to` alone, gives each
// folder its source's times and attribute afterwards. A read-only destination
// file is not replaced and counts as failed. Throws TreeCopyError naming every
// file that failed, after trying them all.
void tree_copy(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace marrowick
