#include "support/scratch_fs.h"

#include <sys/mount.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>

namespace marrowick::test {

ScratchFs::ScratchFs(std::size_t bytes) {
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (::mount("tmpfs", dir_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0)
        mounted_ = true;
    else
        why_not_ = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
}

ScratchFs::~ScratchFs() {
    if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
}

std::size_t ScratchFs::free_bytes() const {
    struct statvfs st;
    if (::statvfs(dir_.path().c_str(), &st) != 0) return 0;
    return static_cast<std::size_t>(st.f_bavail) * st.f_frsize;
}

}  // namespace marrowick::test
