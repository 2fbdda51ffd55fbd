/*
 * Builds small file trees from nodes and turns trees into maps of text that a test can compare.
 * snapshot reads a tree from disk, where add makes each file, folder and link into a Node again,
 * while snapshot_of starts from the nodes themselves. Both have describe word these entries, so
 * equal trees give equal text. Links are not followed: a link shows its target's name, not what
 * lies there.
 */
#include "support/tree_snapshot.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "support/temp_home.h"

namespace fs = std::filesystem;

namespace marrowick::test {

namespace {

// Windows keeps no permission bits: a file is read-only or not, and a folder's
// read-only attribute means nothing (Wine does not even keep it). A snapshot
// shows only what the system can hold.
std::string mode_text(Node::Kind kind, std::uint32_t mode) {
#ifdef _WIN32
    if (kind == Node::Dir) return "";
    // Only the owner's write bit is looked at: 0644 becomes 0666 and 0555 becomes 0444.
    mode = (mode & 0200) != 0 ? 0666 : 0444;
#else
    (void)kind;
#endif
    // The mask leaves at most four octal digits, which fit with the closing null.
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

std::string describe(const Node& n) {
    switch (n.kind) {
        case Node::File:
            return "file " + mode_text(n.kind, n.mode) + " " + n.content;
        case Node::Dir:
            return "dir " + mode_text(n.kind, n.mode);
        case Node::Link:
            return "link -> " + n.content;
        case Node::Fifo:
            // Must be the same word that add uses for what is neither link, folder nor regular
            // file. A FIFO's mode is not shown, so the umask that mkfifo applies makes no
            // difference to a comparison.
            return "other";
    }
    return {};
}

void add(TreeSnapshot& snap, const fs::path& root, const fs::path& p) {
    const fs::file_status st = fs::symlink_status(p);
    const auto mode = static_cast<std::uint32_t>(st.permissions()) & 07777;
    // Works on the names alone, without resolving links, and writes "/" on Windows too, so that
    // the keys match the paths given in nodes.
    const std::string rel = p == root ? "" : p.lexically_relative(root).generic_string();
    if (fs::is_symlink(st))
        snap[rel] = describe(symlink_to(rel, fs::read_symlink(p).string()));
    else if (fs::is_directory(st))
        snap[rel] = describe(dir(rel, mode));
    else if (fs::is_regular_file(st))
        snap[rel] = describe(file(rel, read_file(p), mode));
    else
        snap[rel] = "other";
}

}  // namespace

void make_tree(const fs::path& root, const std::vector<Node>& nodes) {
    std::vector<std::pair<fs::path, std::uint32_t>> dirs;
    for (const Node& n : nodes) {
        const fs::path p = n.path.empty() ? root : root / n.path;
        fs::create_directories(p.parent_path());
        switch (n.kind) {
            case Node::File:
                write_file(p, n.content);
                // Set after writing, because the mode a new file gets depends on the umask and a
                // read-only file could not be filled.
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
#ifdef _WIN32
                throw std::runtime_error("Windows has no FIFOs: cannot make " + p.string());
#else
                if (::mkfifo(p.c_str(), n.mode) != 0)
                    throw std::runtime_error("cannot make the FIFO " + p.string());
                break;
#endif
        }
    }
#ifndef _WIN32
    // A folder's path is longer than its parent's, so sorting by length puts root/a/b before
    // root/a. The other way round, a parent that lost its search permission would put the folders
    // below it out of reach.
    std::sort(dirs.begin(), dirs.end(), [](const auto& a, const auto& b) {
        return a.first.string().size() > b.first.string().size();
    });
    for (const auto& [d, mode] : dirs) fs::permissions(d, static_cast<fs::perms>(mode));
#endif
}

TreeSnapshot snapshot(const fs::path& root) {
    TreeSnapshot snap;
    std::error_code ec;
    // symlink_status makes a root that is a link to nothing count as present.
    if (!fs::exists(fs::symlink_status(root, ec))) return snap;
    add(snap, root, root);
    // A root that is a file or a link has only its own entry, ""; even a link to a folder is not
    // walked.
    if (!fs::is_directory(fs::symlink_status(root))) return snap;
    for (const auto& entry : fs::recursive_directory_iterator(root)) add(snap, root, entry.path());
    return snap;
}

// Holds only the paths listed: file("a/b", "x") gives "a/b" alone, while a snapshot of the written
// tree also has "" and "a". Tests that compare the two must list the folders as well. Of two nodes
// with the same path the later one counts.
TreeSnapshot snapshot_of(const std::vector<Node>& nodes) {
    TreeSnapshot snap;
    for (const Node& n : nodes) snap[n.path] = describe(n);
    return snap;
}

}  // namespace marrowick::test
