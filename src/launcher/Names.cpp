/*
 * Asks the system for the host name and for the effective user's login name, with a fixed word in
 * place of either when the read fails or gives nothing.
 */
#include "launcher/Names.h"

#include <cstring>
#include <pwd.h>
#include <unistd.h>

namespace kickmere {

std::string nameOr(const char* read, const char* fallback) {
    if (!read || !*read) return fallback;
    // At most 199 bytes are looked at, so a full buffer without a terminator is not read past its
    // end.
    return std::string(read, strnlen(read, NAME_BUFFER_SIZE - 1));
}

std::string sessionName() {
    char buffer[NAME_BUFFER_SIZE] = {};
    // gethostname need not terminate a name that fills the buffer.
    const bool read = gethostname(buffer, sizeof buffer - 1) == 0;
    return nameOr(read ? buffer : nullptr, "Session");
}

std::string playerName() {
    const passwd* user = getpwuid(geteuid());
    return nameOr(user ? user->pw_name : nullptr, "unknown");
}

} // namespace kickmere
