#include "support/tree_snapshot.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "support/temp_home.h"

namespace fs = std::filesystem;

namespace marrowick::test {

namespace {

std::string mode_text(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

std::string describe(const Node& n) {
    switch (n.kind) {
        case Node::File:
            return "file " + mode_text(n.mode) + " " + n.content;
        case Node::Dir:
            return "dir " + mode_text(n.mode);
        case Node::Link:
            return "link -> " + n.content;
        case Node::Fifo:
            return "other";
    }
    return {};
}

void add(TreeSnapshot& snap, const fs::path& root, const fs::path& p) {
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0) throw std::runtime_error("cannot stat " + p.string());
    const std::string rel = p == root ? "" : p.lexically_relative(root).generic_string();
    if (S_ISLNK(st.st_mode))
        snap[rel] = describe(symlink_to(rel, fs::read_symlink(p).string()));
    else if (S_ISDIR(st.st_mode))
        snap[rel] = describe(dir(rel, st.st_mode));
    else if (S_ISREG(st.st_mode))
        snap[rel] = describe(file(rel, read_file(p), st.st_mode));
    else
        snap[rel] = "other";
}

}  // namespace

void make_tree(const fs::path& root, const std::vector<Node>& nodes) {
    std::vector<std::pair<fs::path, mode_t>> dirs;
    for (const Node& n : nodes) {
        const fs::path p = n.path.empty() ? root : root / n.path;
        fs::create_directories(p.parent_path());
        switch (n.kind) {
            case Node::File:
                write_file(p, n.content);
                fs::permissions(p, static_cast<fs::perms>(n.mode));
                break;
            case Node::Dir:
                fs::create_directories(p);
                dirs.emplace_back(p, n.mode);
                break;
            case Node::Link:
                fs::create_symlink(n.content, p);
                break;
            case Node::Fifo:
                if (::mkfifo(p.c_str(), n.mode) != 0)
                    throw std::runtime_error("cannot make the FIFO " + p.string());
                break;
        }
    }
    std::sort(dirs.begin(), dirs.end(), [](const auto& a, const auto& b) {
        return a.first.string().size() > b.first.string().size();
    });
    for (const auto& [d, mode] : dirs) fs::permissions(d, static_cast<fs::perms>(mode));
}

TreeSnapshot snapshot(const fs::path& root) {
    TreeSnapshot snap;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(root, ec))) return snap;
    add(snap, root, root);
    if (!fs::is_directory(fs::symlink_status(root))) return snap;
    for (const auto& entry : fs::recursive_directory_iterator(root)) add(snap, root, entry.path());
    return snap;
}

TreeSnapshot snapshot_of(const std::vector<Node>& nodes) {
    TreeSnapshot snap;
    for (const Node& n : nodes) snap[n.path] = describe(n);
    return snap;
}

}  // namespace marrowick::test
