// The session directory's table and its answers, apart from any socket: the
// directory program feeds it the datagrams it receives with their source
// address and the time, and sends back what it answers. Time is passed in
// (milliseconds of a steady clock), so that the table holds no clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "session/AddressToken.h"
#include "session/DirectoryWire.h"

namespace kickmere {

// Datagrams one source may send in a second by default (each socket of this
// machine's loopback counts as a source of its own).
constexpr int DEFAULT_DIRECTORY_RATE = 50;
// Sources whose budget the directory keeps for the current second; a new
// source beyond them is refused until the second is over.
constexpr size_t MAX_DIRECTORY_SOURCES = 65536;
// Introductions to one host in a second: each makes the host send a few
// packets, so however many joiners ask, a host is not kept busy by them.
constexpr int MAX_INTRODUCTIONS_PER_SECOND = 10;

struct DirectoryEntry {
    directory::Listing listing;
    int64_t renewedMs = 0;
    // The token the host was last given: an introduction carries it, so the
    // host knows it comes from this directory.
    uint64_t token = 0;
    int64_t introductionsSinceMs = 0;
    int introductions = 0;
};

struct SourceBudget {
    int64_t windowStartMs = 0;
    int used = 0;
};

// Why a datagram got no answer, counted and logged once a second, so that a
// flood makes one line and not one line per datagram.
enum DirectoryRefusal { REFUSED_MALFORMED, REFUSED_TOKEN, REFUSED_FULL, REFUSED_RATE, REFUSAL_KINDS };

struct DirectoryAnswer {
    std::vector<uint8_t> bytes; // empty: no answer
    std::string logLine;        // empty: nothing to log
    // An introduction also goes to the host, at its listed address: the only
    // place besides the asker's own address the directory ever sends to.
    std::vector<uint8_t> toHost; // empty: nothing
    uint32_t hostIp = 0;
    uint16_t hostPort = 0;
};

struct SessionDirectory {
    TokenKey key = randomTokenKey();
    int perSecond = DEFAULT_DIRECTORY_RATE;
    size_t maxSessions = directory::MAX_SESSIONS;
    // How often hosts are told to renew, and how long an entry lasts without
    // a renewal: the program shortens both only where a test asks for it.
    int renewMs = directory::RENEW_MS;
    int expiryMs = directory::EXPIRY_MS;
    std::map<uint64_t, DirectoryEntry> entries;               // by directory::addressKey
    std::unordered_map<uint64_t, SourceBudget> budgets;
    uint64_t refused[REFUSAL_KINDS] = {};

    // The answer to one datagram from ip:port (ip in network byte order).
    DirectoryAnswer handle(const uint8_t* data, size_t size, uint32_t ip, uint16_t port, int64_t nowMs);
    // Drops every entry not renewed for expiryMs, and the budgets of past
    // seconds; one log line per dropped entry.
    std::vector<std::string> expire(int64_t nowMs);
    // The refusals counted since the last call as one line, "" when none.
    std::string refusalSummary();

    bool allowed(uint32_t ip, uint16_t port, int64_t nowMs);
    DirectoryAnswer registration(const directory::Message& m, uint32_t ip, uint16_t port, int64_t nowMs);
    DirectoryAnswer leaving(const directory::Message& m, uint32_t ip, uint16_t port, int64_t nowMs);
    DirectoryAnswer page(const directory::Message& m, int64_t nowMs) const;
    // Whether the entry was renewed within expiryMs.
    bool current(const DirectoryEntry& e, int64_t nowMs) const;
    DirectoryAnswer introduction(const directory::Message& m, uint32_t ip, uint16_t port, int64_t nowMs);
    // The answer to a list or an introduction asked without the asker's
    // token: the token, when it is no larger than the question.
    DirectoryAnswer challengeNoLarger(size_t asked, uint32_t ip, uint16_t port, int64_t nowMs) const;
    std::vector<uint8_t> challenge(uint32_t ip, uint16_t port, int64_t nowMs) const;
};

// "1.2.3.4:5678"
std::string addressText(uint32_t ip, uint16_t port);
// "3 players, 1 free seat"
std::string roomText(uint32_t players, uint32_t freeSeats);

} // namespace kickmere
