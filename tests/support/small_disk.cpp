/*
 * Gives a test a tmpfs of limited size that it can fill until writes fail. The constructor either
 * mounts it or stores the reason, and the destructor unmounts only what was mounted.
 */
#include "support/small_disk.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

namespace marrowick::test {

SmallDisk::SmallDisk(std::uint64_t bytes, std::uint64_t inodes) {
    // With 65536 bytes and 16 inodes the options read "size=65536,mode=0755,nr_inodes=16".
    std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (inodes) options += ",nr_inodes=" + std::to_string(inodes);
    if (::mount("tmpfs", dir_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) !=
        0) {
        why_ = "cannot mount a small tmpfs to fill up (" + std::string(std::strerror(errno)) +
               "); run the tests as root to test a full disk";
        return;
    }
    mounted_ = true;
}

SmallDisk::~SmallDisk() {
    if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
}

std::uint64_t SmallDisk::free_bytes() const {
    // Throws a filesystem_error if the query fails, rather than returning a number.
    return fs::space(path()).available;
}

void SmallDisk::fill(const fs::path& file) const {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot make " + file.string());
    const std::vector<char> block(4096, 'f');
    // A short write still counts as progress; the loop ends at the first write that stores
    // nothing.
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    // The last, partly free block.
    while (::write(fd, block.data(), 1) > 0) {
    }
    ::close(fd);
}

}  // namespace marrowick::test
