// The session directory's datagrams, between the directory program and the
// machines that register their sessions there or ask it for its list. Every
// layout is declared once (the table in DirectoryWire.cpp) and every datagram
// read off the network goes through decodeDirectory, which checks each field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "session/DirectPlay.h"

namespace kickmere {
namespace directory {

constexpr uint16_t DEFAULT_DIRECTORY_PORT = 28712;
constexpr uint8_t VERSION = 1;
// A host renews its entry this often, and an entry not renewed for
// EXPIRY_MS is dropped: two renewals may be lost on the way.
constexpr int RENEW_MS = 10000;
constexpr int EXPIRY_MS = 30000;
constexpr size_t MAX_SESSIONS = 10000;
// The most seats a session may open, and so the most a listing says are free.
constexpr uint8_t MAX_SEATS = 30;
// A page of the list fits one unfragmented datagram on any path.
constexpr size_t MAX_PAGE_BYTES = 1200;

enum Kind : uint8_t {
    CHALLENGE = 1,  // directory -> sender: echo this token from the same address
    REGISTER = 2,   // host -> directory: its session, with the token it was given (0: none yet)
    REGISTERED = 3, // directory -> host: listed; renew within renewMs, with this fresh token
    LEAVE = 4,      // host -> directory: drop the entry of this address now
    LIST = 5,       // asker -> directory: the page after a cursor, with its token
    PAGE = 6,       // directory -> asker: sessions, and the cursor of the next page
    // A joiner behind a home router asks to be introduced to a listed host,
    // from the socket it will join with; the directory tells each side the
    // other's address as it sees it, and both send a few packets to it, so
    // that each router lets the other's packets in.
    INTRODUCE = 7,  // joiner -> directory: its token, the host's listed address, the instance (null: any)
    MEET = 8,       // directory -> joiner and host: a token, the other side's address, the instance
    NOT_LISTED = 9, // directory -> joiner: no session is listed at that address (a fresh token)
    PUNCH = 10,     // host -> joiner, from the game socket: opens the host's router toward the joiner
};

// A session as the directory lists it. The address is the one the directory
// saw the registration come from: the host's game socket as the world sees it.
struct Listing {
    uint32_t ip = 0;        // network byte order; not carried by a registration
    uint16_t port = 0;
    GUID instance;
    GUID application;       // carried by a registration; a page is of one application
    uint8_t players = 0;
    uint8_t freeSeats = 0;  // seats a joining machine would find
    uint16_t version = 0;   // the host's game version, major * 256 + minor
    std::string name;
};

// Any directory message; which fields a kind carries is in the layout table,
// the rest stay at their defaults.
struct Message {
    Kind kind = CHALLENGE;
    uint64_t token = 0;
    uint32_t renewMs = 0;
    uint64_t cursor = 0;        // LIST: where the page starts; PAGE: where the next starts (0: none)
    GUID application;           // LIST: which sessions (GUID_NULL: all)
    Listing session;            // REGISTER
    std::vector<Listing> sessions; // PAGE
    // INTRODUCE: the host's address as listed; MEET: the other side's
    // address as the directory sees it. Network byte order.
    uint32_t peerIp = 0;
    uint16_t peerPort = 0;
    GUID instance;              // INTRODUCE (null: whichever is listed there), MEET and PUNCH
};

std::vector<uint8_t> encodeDirectory(const Message& message);
// False for anything malformed: another magic or version, an unknown kind,
// short or trailing bytes, a value out of its range.
bool decodeDirectory(const uint8_t* data, size_t size, Message* out);
// True when a datagram carries the directory's magic, whatever follows: the
// game socket takes such datagrams off before ENet reads them.
bool looksLikeDirectory(const uint8_t* data, size_t size);

// The bytes one listing takes in a page.
size_t listingBytes(const Listing& listing);
// The bytes of a page before its listings.
size_t pageHeaderBytes();
// A listing's place in the directory's order, and a page's cursor.
inline uint64_t addressKey(uint32_t ip, uint16_t port) { return uint64_t(ip) << 16 | port; }

// The game's version as a registration carries it.
uint16_t gameVersion();

} // namespace directory
} // namespace kickmere
