#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace marrowick::test {

// One entry of a small tree written by a test: a file with its content, a
// folder, a symbolic link with its target, or a FIFO. An empty path is the
// root itself.
struct Node {
    enum Kind { File, Dir, Link, Fifo };
    Kind kind;
    std::string path;
    std::string content;  // file content or link target
    std::uint32_t mode;   // permission bits; on Windows only the owner-write bit counts
};

inline Node file(std::string path, std::string content, std::uint32_t mode = 0644) {
    return {Node::File, std::move(path), std::move(content), mode};
}
inline Node dir(std::string path, std::uint32_t mode = 0755) {
    return {Node::Dir, std::move(path), {}, mode};
}
inline Node symlink_to(std::string path, std::string target) {
    return {Node::Link, std::move(path), std::move(target), 0};
}
inline Node fifo(std::string path) {
    return {Node::Fifo, std::move(path), {}, 0644};
}

// Writes the nodes under `root` in order, then gives folders their modes
// (deepest first, so a read-only folder does not stop its own filling; not on
// Windows, where folders have none).
void make_tree(const std::filesystem::path& root, const std::vector<Node>& nodes);

// What a tree holds, comparable in one assertion: each relative path (the
// root itself as "") mapped to its kind, permission bits and content. A
// missing root gives an empty snapshot.
using TreeSnapshot = std::map<std::string, std::string>;
TreeSnapshot snapshot(const std::filesystem::path& root);
// The snapshot the nodes would give once written.
TreeSnapshot snapshot_of(const std::vector<Node>& nodes);

}  // namespace marrowick::test
