// A private Xvfb for the tests of one process, so that windows are built and
// drawn as players see them. It ends with the process.
#pragma once

#include <csignal>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kickmere {
namespace testing {

struct PrivateDisplay {
    pid_t server = -1;
    ~PrivateDisplay() {
        if (server <= 0) return;
        kill(server, SIGTERM);
        waitpid(server, nullptr, 0);
    }
};

// Starts Xvfb on a free display, its screen of the given size and depth,
// and points DISPLAY at it; false when it did not come up within 20 s.
inline bool startPrivateDisplay(const char* screenSize = "800x600x24") {
    static PrivateDisplay display;
    if (display.server > 0) return true;
    int fds[2];
    if (pipe(fds) != 0) return false;
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        close(fds[0]);
        // Xvfb reports each display number it finds taken; none of that matters here.
        const int quiet = open("/dev/null", O_WRONLY);
        if (quiet >= 0) dup2(quiet, 2);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screenSize, "-nolisten", "tcp",
               "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    display.server = child;
    std::string number;
    pollfd ready{fds[0], POLLIN, 0};
    char c = 0;
    while (poll(&ready, 1, 20000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) return false;
    setenv("DISPLAY", (":" + number).c_str(), 1);
    return true;
}

} // namespace testing
} // namespace kickmere
