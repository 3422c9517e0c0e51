// A UDP relay for tests: sits between programs on loopback and makes the link
// between them worse in a controlled way, per direction: a delay, a loss rate,
// reordering and outages. Each client address gets its own upstream socket,
// as a NAT would, so the target can tell the clients apart and write back to
// each of them.
//
//   udp_relay --to HOST:PORT [--listen PORT] [options]
//
//   --listen PORT        loopback port to listen on (default 0: any); the
//                        port is printed first, as "LISTEN <port>"
//   --to HOST:PORT       where the clients' datagrams go ("up")
//   --delay MS           one-way delay in both directions
//   --loss P             share of datagrams lost, 0 to 1
//   --reorder P          share held back --reorder-ms longer, so later ones overtake
//   --reorder-ms MS      default 10
//   --outage START:LEN   nothing passes from START ms after the relay started,
//                        for LEN ms; may be given several times
//   --up-… / --down-…    the same for one direction only (up: toward --to)
//   --seed N             for the random choices (default 1)
//   --for SECONDS        the relay ends by itself after this long (default 300)
//
// Lines on standard input act at once: "outage MS", "outage up MS",
// "outage down MS" start an outage now; "quit" ends the relay. On the
// standard output it reports "LISTEN <port>" and, on "stats", the datagrams
// passed and dropped in each direction, then the bytes passed (UDP payload).
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <queue>
#include <random>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Outage {
    double start = 0;
    double length = 0;
};

struct Direction {
    double delayMs = 0;
    double loss = 0;
    double reorder = 0;
    double reorderMs = 10;
    std::vector<Outage> outages;
    long passed = 0;
    long dropped = 0;
    long bytes = 0; // of the datagrams passed
};

struct Datagram {
    Clock::time_point due;
    long order = 0;
    int fd = -1;
    sockaddr_in to{};
    std::vector<uint8_t> bytes;
    bool operator<(const Datagram& other) const {
        return due != other.due ? due > other.due : order > other.order;
    }
};

constexpr size_t MAX_CLIENTS = 256;
constexpr size_t MAX_HELD = 100000;

bool parseAddress(const std::string& text, sockaddr_in* out) {
    size_t colon = text.rfind(':');
    if (colon == std::string::npos) return false;
    std::memset(out, 0, sizeof *out);
    out->sin_family = AF_INET;
    int port = std::atoi(text.c_str() + colon + 1);
    if (port <= 0 || port > 65535 || inet_pton(AF_INET, text.substr(0, colon).c_str(), &out->sin_addr) != 1)
        return false;
    out->sin_port = htons(uint16_t(port));
    return true;
}

bool parseOutage(const std::string& text, Outage* out) {
    size_t colon = text.find(':');
    if (colon == std::string::npos) return false;
    out->start = std::atof(text.c_str());
    out->length = std::atof(text.c_str() + colon + 1);
    return out->start >= 0 && out->length > 0;
}

int loopbackSocket(uint16_t port) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

uint16_t boundPort(int fd) {
    sockaddr_in a{};
    socklen_t length = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    return ntohs(a.sin_port);
}

uint64_t addressKey(const sockaddr_in& a) { return uint64_t(a.sin_addr.s_addr) << 16 | a.sin_port; }

void usage() {
    std::fprintf(stderr,
                 "usage: udp_relay --to HOST:PORT [--listen PORT] [--delay MS] [--loss P] [--reorder P]\n"
                 "                 [--reorder-ms MS] [--outage START:LEN]... [--up-X / --down-X ...]\n"
                 "                 [--seed N] [--for SECONDS]\n");
}

struct Relay {
    Direction up, down;
    sockaddr_in target{};
    int listenFd = -1;
    std::map<uint64_t, int> upstreamOf;        // client address -> its upstream socket
    std::map<int, sockaddr_in> clientOf;       // upstream socket -> client address
    std::priority_queue<Datagram> held;
    long order = 0;
    Clock::time_point started = Clock::now();
    std::mt19937 random{1};

    double nowMs() const { return std::chrono::duration<double, std::milli>(Clock::now() - started).count(); }

    bool inOutage(const Direction& d) const {
        double t = nowMs();
        for (const Outage& o : d.outages)
            if (t >= o.start && t < o.start + o.length) return true;
        return false;
    }

    void pass(Direction& d, int fd, const sockaddr_in& to, const uint8_t* data, size_t size) {
        std::uniform_real_distribution<double> chance(0, 1);
        if (inOutage(d) || chance(random) < d.loss || held.size() >= MAX_HELD) {
            ++d.dropped;
            return;
        }
        double delay = d.delayMs + (chance(random) < d.reorder ? d.reorderMs : 0);
        Datagram g;
        g.due = Clock::now() + std::chrono::microseconds(long(delay * 1000));
        g.order = order++;
        g.fd = fd;
        g.to = to;
        g.bytes.assign(data, data + size);
        held.push(std::move(g));
        ++d.passed;
        d.bytes += long(size);
    }

    int upstreamFor(const sockaddr_in& client) {
        auto found = upstreamOf.find(addressKey(client));
        if (found != upstreamOf.end()) return found->second;
        if (upstreamOf.size() >= MAX_CLIENTS) return -1;
        int fd = loopbackSocket(0);
        if (fd < 0) return -1;
        upstreamOf[addressKey(client)] = fd;
        clientOf[fd] = client;
        return fd;
    }

    void releaseDue() {
        while (!held.empty() && held.top().due <= Clock::now()) {
            const Datagram& g = held.top();
            sendto(g.fd, g.bytes.data(), g.bytes.size(), MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&g.to),
                   sizeof g.to);
            held.pop();
        }
    }

    int msUntilNext() const {
        if (held.empty()) return 50;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(held.top().due - Clock::now()).count();
        return left <= 0 ? 0 : int(std::min<long>(left, 50));
    }

    // Hands each datagram waiting on fd, 256 at most, to take(from, bytes, size).
    template <typename Take>
    void drain(int fd, Take take) {
        uint8_t buffer[65536];
        for (int i = 0; i < 256; ++i) {
            sockaddr_in from{};
            socklen_t length = sizeof from;
            ssize_t n = recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
            if (n < 0) return;
            take(from, buffer, size_t(n));
        }
    }

    void fromClients() {
        drain(listenFd, [this](const sockaddr_in& from, const uint8_t* bytes, size_t size) {
            int fd = upstreamFor(from);
            if (fd >= 0) pass(up, fd, target, bytes, size);
        });
    }

    void fromTarget(int fd) {
        drain(fd, [this, fd](const sockaddr_in& from, const uint8_t* bytes, size_t size) {
            if (from.sin_addr.s_addr != target.sin_addr.s_addr || from.sin_port != target.sin_port) return;
            pass(down, listenFd, clientOf[fd], bytes, size);
        });
    }

    // Returns false on "quit" or end of input handled as no more commands.
    bool command(const std::string& line) {
        char which[16] = {};
        double ms = 0;
        if (std::sscanf(line.c_str(), "outage %15s %lf", which, &ms) == 2) {
            Outage o{nowMs(), ms};
            if (std::strcmp(which, "up") == 0) up.outages.push_back(o);
            else if (std::strcmp(which, "down") == 0) down.outages.push_back(o);
        } else if (std::sscanf(line.c_str(), "outage %lf", &ms) == 1) {
            Outage o{nowMs(), ms};
            up.outages.push_back(o);
            down.outages.push_back(o);
        } else if (line == "stats") {
            std::printf("STATS up passed=%ld dropped=%ld down passed=%ld dropped=%ld up-bytes=%ld down-bytes=%ld\n",
                        up.passed, up.dropped, down.passed, down.dropped, up.bytes, down.bytes);
            std::fflush(stdout);
        } else if (line == "quit") {
            return false;
        }
        return true;
    }
};

bool directionOption(const std::string& name, const char* value, Direction* d) {
    if (name == "delay") d->delayMs = std::atof(value);
    else if (name == "loss") d->loss = std::atof(value);
    else if (name == "reorder") d->reorder = std::atof(value);
    else if (name == "reorder-ms") d->reorderMs = std::atof(value);
    else if (name == "outage") {
        Outage o;
        if (!parseOutage(value, &o)) return false;
        d->outages.push_back(o);
    } else return false;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    Relay relay;
    int listenPort = 0;
    double seconds = 300;
    bool haveTarget = false;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        if (option.rfind("--", 0) != 0 || i + 1 >= argc) {
            usage();
            return 2;
        }
        const char* value = argv[++i];
        std::string name = option.substr(2);
        bool ok = true;
        if (name == "listen") listenPort = std::atoi(value);
        else if (name == "to") ok = haveTarget = parseAddress(value, &relay.target);
        else if (name == "seed") relay.random.seed(unsigned(std::atol(value)));
        else if (name == "for") seconds = std::atof(value);
        else if (name.rfind("up-", 0) == 0) ok = directionOption(name.substr(3), value, &relay.up);
        else if (name.rfind("down-", 0) == 0) ok = directionOption(name.substr(5), value, &relay.down);
        else ok = directionOption(name, value, &relay.up) && directionOption(name, value, &relay.down);
        if (!ok) {
            usage();
            return 2;
        }
    }
    if (!haveTarget || listenPort < 0 || listenPort > 65535) {
        usage();
        return 2;
    }
    relay.listenFd = loopbackSocket(uint16_t(listenPort));
    if (relay.listenFd < 0) {
        std::perror("udp_relay: listen");
        return 1;
    }
    std::printf("LISTEN %u\n", boundPort(relay.listenFd));
    std::fflush(stdout);

    bool input = true;
    std::string pending;
    const Clock::time_point end = relay.started + std::chrono::milliseconds(long(seconds * 1000));
    while (Clock::now() < end) {
        std::vector<pollfd> fds;
        fds.push_back({relay.listenFd, POLLIN, 0});
        if (input) fds.push_back({STDIN_FILENO, POLLIN, 0});
        for (auto& entry : relay.clientOf) fds.push_back({entry.first, POLLIN, 0});
        poll(fds.data(), fds.size(), relay.msUntilNext());
        relay.releaseDue();
        for (const pollfd& p : fds) {
            if (!(p.revents & (POLLIN | POLLHUP))) continue;
            if (p.fd == relay.listenFd) {
                relay.fromClients();
            } else if (p.fd == STDIN_FILENO) {
                char chunk[256];
                ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
                if (n <= 0) {
                    input = false; // the relay keeps going until --for or a signal
                    continue;
                }
                pending.append(chunk, size_t(n));
                for (size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
                    std::string line = pending.substr(0, nl);
                    pending.erase(0, nl + 1);
                    if (!relay.command(line)) return 0;
                }
            } else {
                relay.fromTarget(p.fd);
            }
        }
        relay.releaseDue();
    }
    return 0;
}
