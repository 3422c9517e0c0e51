/*
 * Puts the settings text into an anonymous memory file, seals it and rewinds it, closing the
 * descriptor on any failure after its creation; on success the caller owns it.
 */
#include "session/LobbyLaunch.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace kickmere {

int createSettingsDescriptor(const std::string& text) {
    // Without MFD_ALLOW_SEALING the seals below would be refused; MFD_CLOEXEC is left out so the
    // descriptor survives exec.
    int fd = memfd_create("kickmere-lobby-settings", MFD_ALLOW_SEALING);
    if (fd < 0) return -1;
    size_t written = 0;
    while (written < text.size()) {
        ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n <= 0) {
            close(fd);
            return -1;
        }
        written += size_t(n);
    }
    // Sealed: neither the child nor anyone else can change what it reads.
    if (fcntl(fd, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0 ||
        lseek(fd, 0, SEEK_SET) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace kickmere
