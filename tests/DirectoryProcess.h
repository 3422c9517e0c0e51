// Starts kickmere-directory (built in the build folder, beside the tests' and
// benchmarks' folders) on a loopback port of its own, reads its log, and
// talks to it from sockets of the test's own.
#pragma once

#include <arpa/inet.h>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "ProcessCpu.h"
#include "RelayProcess.h"
#include "session/DirectoryWire.h"

namespace kickmere {
namespace testing {

inline std::string directoryProgram() { return thisProgramsFolder() + "/../kickmere-directory"; }

struct DirectoryProcess {
    pid_t pid = -1;
    int output = -1;
    uint16_t port = 0;
    std::string log;

    // Starts the program on a port of its own with the options given; false
    // when it did not say within 3 s that it serves one.
    bool start(const std::vector<std::string>& options = {}) {
        for (int attempt = 0; attempt < 20 && pid < 0; ++attempt) {
            port = uint16_t(56000 + (getpid() * 7 + attempt * 977) % 9000);
            int out[2];
            if (pipe(out) != 0) return false;
            std::vector<std::string> args = {directoryProgram(), "--port", std::to_string(port)};
            args.insert(args.end(), options.begin(), options.end());
            pid = startProgram(args, nullptr, out);
            close(out[1]);
            output = out[0];
            if (readUntil("serving UDP port", 3000)) return true;
            stop(SIGKILL);
        }
        return false;
    }

    // Reads the log until it holds text; false when ms pass first.
    bool readUntil(const std::string& text, int ms) {
        for (int waited = 0; log.find(text) == std::string::npos; waited += 50) {
            if (waited >= ms) return false;
            pollfd p{output, POLLIN, 0};
            if (poll(&p, 1, 50) > 0) {
                char buffer[4096];
                const ssize_t n = read(output, buffer, sizeof buffer);
                if (n <= 0) return false;
                log.append(buffer, size_t(n));
            }
        }
        return true;
    }

    // Signals it and returns its exit status (-1 when it did not end within 3 s).
    int stop(int signal) {
        if (pid < 0) return -1;
        kill(pid, signal);
        int status = 0;
        for (int i = 0; i < 300; ++i) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                readUntil("\x01", 200); // whatever is left in the pipe
                close(output);
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            usleep(10000);
        }
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        pid = -1;
        close(output);
        return -1;
    }

    ~DirectoryProcess() { stop(SIGKILL); }

    // Its processor time so far, in clock ticks.
    long cpuTicks() const { return testing::cpuTicks(pid); }
    // Its resident memory, in kB.
    long residentKb() const {
        FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
        long kb = -1;
        char line[256];
        while (f && std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "VmRSS: %ld kB", &kb) == 1) break;
        if (f) std::fclose(f);
        return kb;
    }
};

// A socket of the test's own on loopback.
struct Asker {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ~Asker() { close(fd); }
    Asker() = default;
    Asker(const Asker&) = delete;
    Asker& operator=(const Asker&) = delete;

    uint16_t port() const {
        sockaddr_in a{};
        socklen_t length = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
        return ntohs(a.sin_port);
    }
    void send(const directory::Message& m, uint16_t to) const {
        const std::vector<uint8_t> bytes = directory::encodeDirectory(m);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(to);
        sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    // The next answer, decoded; false when none comes within ms.
    bool answer(directory::Message* m, int ms = 1000) const {
        pollfd p{fd, POLLIN, 0};
        uint8_t buffer[2048];
        if (poll(&p, 1, ms) <= 0) return false;
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        return n > 0 && directory::decodeDirectory(buffer, size_t(n), m);
    }
    // A question answered, the token echoed when asked for.
    bool ask(directory::Message m, uint16_t to, directory::Message* reply) const {
        send(m, to);
        if (!answer(reply)) return false;
        if (reply->kind != directory::CHALLENGE) return true;
        m.token = reply->token;
        send(m, to);
        return answer(reply);
    }
};

} // namespace testing
} // namespace kickmere
