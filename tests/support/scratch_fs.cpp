/*
 * Mounts a size-limited tmpfs over a temporary folder and detaches it at the end. A refused mount
 * does not throw: path() then names the plain folder on the underlying disk, so check mounted()
 * before calling fill().
 */
#include "support/scratch_fs.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace marrowick::test {

ScratchFs::ScratchFs(std::size_t bytes, std::size_t inodes) {
    std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (inodes) options += ",nr_inodes=" + std::to_string(inodes);
    if (::mount("tmpfs", dir_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0)
        mounted_ = true;
    else
        why_not_ = std::string("cannot mount a tmpfs here (") + std::strerror(errno) +
                   "); run the tests as root to have one";
}

ScratchFs::~ScratchFs() {
    // Runs before dir_ is destroyed; MNT_DETACH works even with files still open there.
    if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
}

std::size_t ScratchFs::free_bytes() const {
    struct statvfs st;
    if (::statvfs(dir_.path().c_str(), &st) != 0) return 0;
    // Blocks times block size: 256 free blocks of 4096 bytes give 1048576. A failed query above
    // gives 0.
    return static_cast<std::size_t>(st.f_bavail) * st.f_frsize;
}

void ScratchFs::fill(const std::filesystem::path& file) const {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot make " + file.string());
    const std::vector<char> block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    // The last, partly free block.
    while (::write(fd, block.data(), 1) > 0) {
    }
    ::close(fd);
}

}  // namespace marrowick::test
