// The service's datagrams: control messages between machines of a session and
// the discovery query and reply. Pure functions over bytes: every datagram
// comes from the network and is checked field by field before use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "session/ConnectToken.h"
#include "session/DirectPlay.h"

namespace kickmere {
namespace wire {

constexpr uint8_t VERSION = 3;
constexpr size_t MAX_MEMBERS = 16;

enum ControlKind : uint8_t {
    JOIN_REQUEST = 1,     // joiner -> host
    JOIN_ACCEPT = 2,      // host -> joiner: its id, the session and its members
    JOIN_REFUSE = 3,      // host -> joiner: result code
    EXPECT = 4,           // host -> members: a joiner with this id and ticket will say hello
    HELLO = 5,            // joiner -> member
    HELLO_ACK = 6,        // member -> joiner: the member's player
    PLAYER_CREATED = 7,   // sender's machine created its player
    PLAYER_DESTROYED = 8, // sender's machine destroyed its player
    HOST_ANNOUNCE = 9,    // sender is the new host
};

struct Member {
    DPID id = 0;
    uint32_t ip = 0;      // network byte order; 0: the address the list came from
    uint16_t port = 0;
    bool hasPlayer = false;
    std::string name;
};

// Any control message. Which fields a kind carries, in which order, and the
// range each must lie in are described once, in the layout table beside
// encodeControl; fields a kind does not carry stay at their defaults.
struct Control {
    ControlKind kind = JOIN_REQUEST;
    DPID id = 0;               // the joiner's own id in an acceptance, else the member's
    DPID hostId = 0;
    uint32_t maxPlayers = 0;
    uint32_t sessionFlags = 0;
    uint64_t ticket = 0;       // proves that a hello was announced by the host
    TokenKey tokenKey{};       // the session's secret for connect tokens, in an acceptance
    int32_t code = 0;          // why a join was refused
    bool hasPlayer = false;
    std::string name;          // the session's in an acceptance, else the player's
    GUID instance;
    GUID application;
    std::vector<Member> members;
};

std::vector<uint8_t> encodeControl(const Control& message);
// False for anything malformed: unknown kind, short or trailing bytes, bad names,
// too many members.
bool decodeControl(const uint8_t* data, size_t size, Control* out);

struct Query {
    uint32_t nonce = 0;
    GUID application; // GUID_NULL: any
};

// A query is padded with zeros to the size of the largest reply, and a host
// answers no query smaller than its reply: the discovery port never sends more
// than it was sent, so it is useless for amplifying a flood.
constexpr size_t MAX_REPLY_SIZE = 4 + 1 + 4 + 16 + 16 + 2 + 1 + 1 + 4 + 4 + 4 + 4 + 1 + 1 + MAX_NAME_LENGTH + 4;
constexpr size_t QUERY_SIZE = MAX_REPLY_SIZE;

struct Reply {
    uint32_t nonce = 0;
    GUID instance;
    GUID application;
    uint16_t gamePort = 0;
    uint8_t currentPlayers = 0;
    uint8_t maxPlayers = 0;
    uint32_t sessionFlags = 0;
    uint32_t token = 0;       // for connects from the address the query came from
    DPID hostId = 0;          // the answering host's player id
    uint32_t hostForMs = 0;   // how long it has been host (saturating)
    bool viaGamePort = false; // answered on the game port: join where the answer came from
    std::string sessionName;
    // The application's own value (DPSESSIONDESC2 user[3]) that the host set.
    // It follows the name, and a reply that ends after the name (an older
    // host's) reads as 0.
    uint32_t applicationValue = 0;
};

std::vector<uint8_t> encodeQuery(const Query& query);
bool decodeQuery(const uint8_t* data, size_t size, Query* out);
std::vector<uint8_t> encodeReply(const Reply& reply);
bool decodeReply(const uint8_t* data, size_t size, Reply* out);
// True when the datagram starts like a discovery query or reply (cheap tests
// before decoding).
bool looksLikeQuery(const uint8_t* data, size_t size);
bool looksLikeReply(const uint8_t* data, size_t size);

// To a machine that a member of the session gave up and then heard from
// again: it is no longer part of the session. The ticket it was let in with
// proves that the sender knew it as a member.
struct GivenUp {
    GUID instance;
    DPID id = 0;
    uint64_t ticket = 0;
};

std::vector<uint8_t> encodeGivenUp(const GivenUp& notice);
bool decodeGivenUp(const uint8_t* data, size_t size, GivenUp* out);
bool looksLikeGivenUp(const uint8_t* data, size_t size);

// A name as the service accepts it: at most MAX_NAME_LENGTH bytes, no NUL.
bool validName(const std::string& name);

} // namespace wire
} // namespace kickmere
