/*
 * Answers one datagram at a time for a table of hosted sessions kept in memory. handle() charges
 * the sender's budget, decodes the message and passes it to the method for its kind, which returns
 * bytes to send and perhaps a log line; nothing here sends. Tokens tie a request to its source
 * address, and a request that brings none that fits changes no entry. expire() must be called
 * regularly, since it alone frees stale entries and old budgets. The methods share entries,
 * budgets and refused without a lock, so calls must not overlap.
 */
#include "session/SessionDirectory.h"

#include <arpa/inet.h>

#include "session/ShownText.h"

namespace kickmere {

using directory::Message;

namespace {

constexpr size_t MAX_LOGGED_NAME = 64;

bool loopback(uint32_t ip) { return (ntohl(ip) >> 24) == 127; }

std::string describe(const directory::Listing& s) {
    return "\"" + shownText(s.name.data(), s.name.size(), MAX_LOGGED_NAME) + "\", " + roomText(s.players, s.freeSeats);
}

} // namespace

std::string roomText(uint32_t players, uint32_t freeSeats) {
    return std::to_string(players) + (players == 1 ? " player, " : " players, ") + std::to_string(freeSeats) +
           (freeSeats == 1 ? " free seat" : " free seats");
}

// The ip goes into s_addr unswapped because it is already in network byte order; the port is
// printed as given, so it must be in host order.
std::string addressText(uint32_t ip, uint16_t port) {
    char text[INET_ADDRSTRLEN] = {};
    in_addr a{};
    a.s_addr = ip;
    inet_ntop(AF_INET, &a, text, sizeof text);
    return std::string(text) + ":" + std::to_string(port);
}

// On loopback every socket is a program of this machine and has a budget of
// its own (nothing outside can send from there); elsewhere an address has one.
bool SessionDirectory::allowed(uint32_t ip, uint16_t port, int64_t nowMs) {
    // A source is a whole address, whatever ports it uses, except on loopback, where the port is
    // part of the key.
    const uint64_t source = loopback(ip) ? directory::addressKey(ip, port) : ip;
    auto found = budgets.find(source);
    if (found == budgets.end()) {
        // Sources already in the table still pass when it is full. Room for new ones returns only
        // when expire() erases budgets.
        if (budgets.size() >= MAX_DIRECTORY_SOURCES) return false;
        found = budgets.emplace(source, SourceBudget{nowMs, 0}).first;
    }
    SourceBudget& budget = found->second;
    // The window starts at a source's first datagram, not on a whole second: one opened at 5000 ms
    // is replaced at 6000 ms or later. With a limit of 50, the 51st datagram in between is
    // refused.
    if (nowMs - budget.windowStartMs >= 1000) budget = SourceBudget{nowMs, 0};
    if (budget.used >= perSecond) return false;
    ++budget.used;
    return true;
}

// Nothing is stored for the asker: the token is computed from the key, the address and the time,
// so unanswered challenges take no memory.
std::vector<uint8_t> SessionDirectory::challenge(uint32_t ip, uint16_t port, int64_t nowMs) const {
    Message m;
    m.kind = directory::CHALLENGE;
    m.token = addressToken(key, ip, port, nowMs);
    return directory::encodeDirectory(m);
}

DirectoryAnswer SessionDirectory::handle(const uint8_t* data, size_t size, uint32_t ip, uint16_t port,
                                         int64_t nowMs) {
    // The budget is charged before decoding, so malformed datagrams use it up too.
    if (!allowed(ip, port, nowMs)) {
        ++refused[REFUSED_RATE];
        return {};
    }
    Message m;
    if (!directory::decodeDirectory(data, size, &m)) {
        ++refused[REFUSED_MALFORMED];
        return {};
    }
    switch (m.kind) {
    case directory::REGISTER: return registration(m, ip, port, nowMs);
    case directory::LEAVE: return leaving(m, ip, port, nowMs);
    case directory::LIST:
        return tokenFits(key, ip, port, nowMs, m.token) ? page(m, nowMs) : challengeNoLarger(size, ip, port, nowMs);
    case directory::INTRODUCE:
        return tokenFits(key, ip, port, nowMs, m.token) ? introduction(m, ip, port, nowMs)
                                                        : challengeNoLarger(size, ip, port, nowMs);
    default:
        ++refused[REFUSED_MALFORMED]; // a directory's own answer, sent to the directory
        return {};
    }
}

// Until the asker has shown that it receives at its address, the answer is
// smaller than the question: a forged source gains nothing.
DirectoryAnswer SessionDirectory::challengeNoLarger(size_t asked, uint32_t ip, uint16_t port, int64_t nowMs) const {
    DirectoryAnswer answer;
    answer.bytes = challenge(ip, port, nowMs);
    // Empty bytes mean no answer, so a question shorter than the challenge is met with silence and
    // is not counted as a refusal.
    if (answer.bytes.size() > asked) answer.bytes.clear();
    return answer;
}

// The asker has echoed its token, so the address it is told about is its
// own; the other datagram goes to a host that registered and renews.
DirectoryAnswer SessionDirectory::introduction(const Message& m, uint32_t ip, uint16_t port, int64_t nowMs) {
    DirectoryAnswer answer;
    Message reply;
    reply.token = addressToken(key, ip, port, nowMs);
    auto found = entries.find(directory::addressKey(m.peerIp, m.peerPort));
    // An entry can be past its expiry and still in the map until expire() runs, so its age is
    // checked here. A null instance accepts whichever session is listed at the address; otherwise
    // it must match, as a host may have opened another session since.
    if (found == entries.end() || !current(found->second, nowMs) ||
        (!m.instance.isNull() && m.instance != found->second.listing.instance)) {
        reply.kind = directory::NOT_LISTED;
        answer.bytes = directory::encodeDirectory(reply);
        return answer;
    }
    DirectoryEntry& entry = found->second;
    if (nowMs - entry.introductionsSinceMs >= 1000) {
        entry.introductionsSinceMs = nowMs;
        entry.introductions = 0;
    }
    // The limit belongs to the host's entry, across all askers: the eleventh introduction in a
    // window gets no answer, not even NOT_LISTED.
    if (entry.introductions >= MAX_INTRODUCTIONS_PER_SECOND) {
        ++refused[REFUSED_RATE];
        return answer;
    }
    ++entry.introductions;
    reply.kind = directory::MEET;
    reply.peerIp = m.peerIp;
    reply.peerPort = m.peerPort;
    reply.instance = entry.listing.instance;
    answer.bytes = directory::encodeDirectory(reply);
    // Both sides get the same kind and instance, but the host's copy carries the host's own token
    // and the asker's address.
    Message toHost = reply;
    toHost.token = entry.token;
    toHost.peerIp = ip;
    toHost.peerPort = port;
    answer.toHost = directory::encodeDirectory(toHost);
    answer.hostIp = m.peerIp;
    answer.hostPort = m.peerPort;
    answer.logLine = "introduced " + addressText(ip, port) + " to " + addressText(m.peerIp, m.peerPort) + " " +
                     describe(entry.listing);
    return answer;
}

DirectoryAnswer SessionDirectory::registration(const Message& m, uint32_t ip, uint16_t port, int64_t nowMs) {
    DirectoryAnswer answer;
    if (!tokenFits(key, ip, port, nowMs, m.token)) {
        // A zero token is a host that has none yet, so it is challenged without being counted as a
        // refusal.
        if (m.token != 0) ++refused[REFUSED_TOKEN];
        answer.bytes = challenge(ip, port, nowMs);
        return answer;
    }
    const uint64_t at = directory::addressKey(ip, port);
    auto found = entries.find(at);
    // Only new addresses are turned away by a full table; a listed host can still renew. Expired
    // entries count until expire() removes them.
    if (found == entries.end() && entries.size() >= maxSessions) {
        ++refused[REFUSED_FULL];
        return answer;
    }
    const bool added = found == entries.end();
    if (added) found = entries.emplace(at, DirectoryEntry()).first;
    DirectoryEntry& entry = found->second;
    // A renewal replaces the whole listing, so changed player counts show at once, while the
    // introduction counters beside it are kept.
    entry.listing = m.session;
    // The address comes from the datagram's source, which the token has confirmed, and overrides
    // whatever the message claimed.
    entry.listing.ip = ip;
    entry.listing.port = port;
    entry.renewedMs = nowMs;
    if (added) answer.logLine = "registered " + addressText(ip, port) + " " + describe(entry.listing);
    Message reply;
    reply.kind = directory::REGISTERED;
    reply.renewMs = uint32_t(renewMs);
    // A fresh token with each renewal: a host that renews in time never
    // holds one old enough to be refused.
    reply.token = addressToken(key, ip, port, nowMs);
    entry.token = reply.token;
    answer.bytes = directory::encodeDirectory(reply);
    return answer;
}

DirectoryAnswer SessionDirectory::leaving(const Message& m, uint32_t ip, uint16_t port, int64_t nowMs) {
    DirectoryAnswer answer;
    if (!tokenFits(key, ip, port, nowMs, m.token)) {
        ++refused[REFUSED_TOKEN];
        return answer;
    }
    auto found = entries.find(directory::addressKey(ip, port));
    if (found == entries.end()) return answer;
    // The line is built before the erase, which destroys the listing it reads.
    answer.logLine = "left " + addressText(ip, port) + " " + describe(found->second.listing);
    entries.erase(found);
    return answer;
}

DirectoryAnswer SessionDirectory::page(const Message& m, int64_t nowMs) const {
    Message reply;
    reply.kind = directory::PAGE;
    size_t bytes = directory::pageHeaderBytes();
    uint64_t last = m.cursor;
    // The cursor is the last key already sent, so the walk resumes strictly after it, even if that
    // entry has since left.
    for (auto it = entries.upper_bound(m.cursor); it != entries.end(); ++it) {
        const directory::Listing& s = it->second.listing;
        if (!current(it->second, nowMs) || (!m.application.isNull() && s.application != m.application)) continue;
        const size_t more = directory::listingBytes(s);
        if (bytes + more > directory::MAX_PAGE_BYTES || reply.sessions.size() == 255) {
            // The entry that did not fit opens the next page: with keys 10, 20 and 30, if 30 does
            // not fit, the cursor is 20. When the walk reaches the end, the cursor is left unset.
            reply.cursor = last;
            break;
        }
        bytes += more;
        reply.sessions.push_back(s);
        last = it->first;
    }
    DirectoryAnswer answer;
    answer.bytes = directory::encodeDirectory(reply);
    return answer;
}

// An entry exactly expiryMs old is no longer current.
bool SessionDirectory::current(const DirectoryEntry& e, int64_t nowMs) const { return nowMs - e.renewedMs < expiryMs; }

std::vector<std::string> SessionDirectory::expire(int64_t nowMs) {
    std::vector<std::string> lines;
    for (auto it = entries.begin(); it != entries.end();) {
        if (current(it->second, nowMs)) { ++it; continue; }
        lines.push_back("expired " + addressText(it->second.listing.ip, it->second.listing.port) + " " +
                        describe(it->second.listing));
        it = entries.erase(it);
    }
    // A budget whose second is over would be reset on its next use anyway, so erasing it loses
    // nothing.
    for (auto it = budgets.begin(); it != budgets.end();)
        it = nowMs - it->second.windowStartMs >= 1000 ? budgets.erase(it) : std::next(it);
    return lines;
}

std::string SessionDirectory::refusalSummary() {
    // The texts are indexed by DirectoryRefusal and must stay in its order.
    static const char* const WHY[REFUSAL_KINDS] = {"malformed", "with a token not theirs", "while the table was full",
                                                  "over the rate limit"};
    std::string line;
    for (int i = 0; i < REFUSAL_KINDS; ++i) {
        if (!refused[i]) continue;
        line += (line.empty() ? "refused " : ", ") + std::to_string(refused[i]) + " " + WHY[i];
        // Each count is cleared once reported, so the next summary covers only what came after,
        // for example "refused 3 malformed, 2 over the rate limit".
        refused[i] = 0;
    }
    return line;
}

} // namespace kickmere
