// kickmere-directory: the session directory. Hosts register their sessions
// here and machines beyond their network ask it for the list, and to be
// introduced to a host behind a home router.
//   kickmere-directory [--port N] [--rate N]
// One UDP port, no display, nothing on disk; registrations, expiries,
// introductions and refusals go to standard output. SIGTERM or SIGINT ends
// it calmly.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "session/SessionDirectory.h"
#include "session/SessionSources.h"
#include "session/TestTime.h"

using namespace kickmere;

namespace {

constexpr int USAGE_STATUS = 64;
// Datagrams taken off the socket before the program looks at the clock and
// the signals again.
constexpr int BATCH = 256;
constexpr int64_t SWEEP_MS = 1000;

int usage(FILE* to, int status) {
    std::fprintf(to,
                 "usage: kickmere-directory [--port N] [--rate N]\n"
                 "  --port N          the UDP port to serve, N from 1 to 65535; 28712 by default\n"
                 "  --rate N          datagrams one source may send a second, N from 1 to 1000000; 50 by default\n"
                 "  --help            this text\n"
                 "  --version         the version\n");
    return status;
}

bool readNumber(const char* text, long low, long high, long* value) {
    if (!text || !*text) return false;
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(text, &end, 10);
    if (errno || *end || n < low || n > high) return false;
    *value = n;
    return true;
}

int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void log(const std::string& line) {
    if (!line.empty()) std::printf("kickmere-directory: %s\n", line.c_str());
}

int openSocket(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The signals that end the program arrive as a readable descriptor, so that
// the one wait covers them and the socket.
int signalDescriptor() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    return signalfd(-1, &set, SFD_CLOEXEC);
}

void sendTo(int fd, const std::vector<uint8_t>& bytes, uint32_t ip, uint16_t port) {
    if (bytes.empty()) return;
    const sockaddr_in to = socketAddress(ip, port);
    sendto(fd, bytes.data(), bytes.size(), MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

void serveWaiting(SessionDirectory& table, int fd) {
    readWaitingDatagrams(fd, BATCH, [&](const uint8_t* data, size_t size, uint32_t ip, uint16_t port) {
        DirectoryAnswer answer = table.handle(data, size, ip, port, nowMs());
        log(answer.logLine);
        sendTo(fd, answer.bytes, ip, port);
        sendTo(fd, answer.toHost, answer.hostIp, answer.hostPort);
    }, 2048);
}

} // namespace

int main(int argc, char** argv) {
    long port = directory::DEFAULT_DIRECTORY_PORT;
    long rate = DEFAULT_DIRECTORY_RATE;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h") return usage(stdout, 0);
        if (option == "--version") {
            std::printf("kickmere-directory %s\n", KICKMERE_VERSION);
            return 0;
        }
        long* field = option == "--port" ? &port : option == "--rate" ? &rate : nullptr;
        const long high = option == "--port" ? 65535 : 1000000;
        if (!field || i + 1 >= argc || !readNumber(argv[i + 1], 1, high, field)) return usage(stderr, USAGE_STATUS);
        ++i;
    }
    // Each line reaches a log reader as it is written, through a pipe too.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    const int signals = signalDescriptor();
    const int fd = openSocket(uint16_t(port));
    if (fd < 0 || signals < 0) {
        std::fprintf(stderr, "kickmere-directory: cannot serve UDP port %ld: %s\n", port, std::strerror(errno));
        return 1;
    }
    SessionDirectory table;
    table.perSecond = int(rate);
    // A test may see an entry expire sooner (session/TestTime.h).
    table.renewMs = int(directory::RENEW_MS / testTimeScale());
    table.expiryMs = int(directory::EXPIRY_MS / testTimeScale());
    log("serving UDP port " + std::to_string(port));
    int64_t nextSweep = nowMs() + SWEEP_MS;
    while (true) {
        pollfd waits[2] = {{fd, POLLIN, 0}, {signals, POLLIN, 0}};
        const int64_t wait = nextSweep - nowMs();
        poll(waits, 2, int(wait < 0 ? 0 : wait));
        if (waits[1].revents & POLLIN) {
            signalfd_siginfo info{};
            (void)!read(signals, &info, sizeof info);
            log(std::string("ending on ") + (info.ssi_signo == SIGINT ? "SIGINT" : "SIGTERM") + " with " +
                std::to_string(table.entries.size()) + " sessions listed");
            return 0;
        }
        if (waits[0].revents & POLLIN) serveWaiting(table, fd);
        if (nowMs() >= nextSweep) {
            for (const std::string& line : table.expire(nowMs())) log(line);
            log(table.refusalSummary());
            nextSweep = nowMs() + SWEEP_MS;
        }
    }
}
