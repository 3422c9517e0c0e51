// Starts tests/programs/udp_relay (built beside the test programs) and talks
// to it: the port it listens on, outages started on command, and an end by
// signal when the test is done.
#pragma once

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace kickmere {
namespace testing {

// The folder of this program: the tests are built in build/tests/ and the
// benchmarks in build/bench/, the programs they start beside or above them.
inline std::string thisProgramsFolder() {
    char self[PATH_MAX] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    const std::string path = n > 0 ? std::string(self, size_t(n)) : std::string();
    return path.substr(0, path.rfind('/'));
}

inline std::string relayProgram() {
    const std::string dir = thisProgramsFolder();
    std::string beside = dir + "/udp_relay";
    if (access(beside.c_str(), X_OK) == 0) return beside;
    return dir + "/../tests/udp_relay";
}

// A line from fd without its line end, read a byte at a time so that nothing
// after it is taken; cut short when ms pass without a byte or the input ends.
inline std::string readLine(int fd, int ms) {
    std::string line;
    char c;
    while (true) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0 || read(fd, &c, 1) != 1 || c == '\n') return line;
        line += c;
    }
}

inline void writeLine(int fd, const std::string& line) {
    const std::string text = line + "\n";
    (void)!write(fd, text.data(), text.size());
}

// Runs args (the program's path first) in a child, its standard input the
// read end of the pipe `in` when one is given and its standard output the
// write end of `out`; the child's pid (-1 when it could not fork). The
// caller closes the child's ends on its side.
inline pid_t startProgram(std::vector<std::string> args, const int* in, const int* out) {
    const pid_t child = fork();
    if (child == 0) {
        if (in) {
            dup2(in[0], STDIN_FILENO);
            close(in[1]);
        }
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return child;
}

struct RelayProcess {
    pid_t pid = -1;
    int commands = -1; // the relay's standard input
    int output = -1;   // its standard output
    uint16_t port = 0;

    // Starts a relay to 127.0.0.1:targetPort with the options given; port
    // stays 0 when it did not report within 3 s.
    bool start(uint16_t targetPort, const std::vector<std::string>& options) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return false;
        std::vector<std::string> args = {relayProgram(), "--to", "127.0.0.1:" + std::to_string(targetPort),
                                         "--for", "120"};
        args.insert(args.end(), options.begin(), options.end());
        pid = startProgram(args, in, out);
        close(in[0]);
        close(out[1]);
        commands = in[1];
        output = out[0];
        std::string line = readLine(output, 3000);
        unsigned p = 0;
        if (std::sscanf(line.c_str(), "LISTEN %u", &p) == 1) port = uint16_t(p);
        return port != 0;
    }

    void command(const std::string& line) { writeLine(commands, line); }

    std::string address() const { return "127.0.0.1:" + std::to_string(port); }

    ~RelayProcess() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        if (commands >= 0) close(commands);
        if (output >= 0) close(output);
    }
};

} // namespace testing
} // namespace kickmere
