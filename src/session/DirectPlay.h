// The peer-to-peer session service: sessions, players, messages and lobby
// launches over UDP (ENet). Every operation returns a 32-bit result code:
// 0 or more is success, negative is failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "session/Event.h"

namespace kickmere {

// ---- Result codes -----------------------------------------------------------

constexpr int32_t resultCode(uint32_t bits) { return static_cast<int32_t>(bits); }

constexpr int32_t DP_OK = 0;
constexpr int32_t E_OUTOFMEMORY = resultCode(0x8007000E);
constexpr int32_t E_FAIL = resultCode(0x80004005);

// Codes the game tests by value.
constexpr int32_t DPERR_BUFFERTOOSMALL = resultCode(0x8877001E);
constexpr int32_t DPERR_NOMESSAGES = resultCode(0x887700BE);
constexpr int32_t DPERR_INVALIDOBJECT = resultCode(0x88770082);
constexpr int32_t DPERR_INVALIDPLAYER = resultCode(0x88770096);
constexpr int32_t DPERR_USERCANCEL = resultCode(0x88770118);
constexpr int32_t DPERR_NOTLOBBIED = resultCode(0x8877042E);
constexpr int32_t DPERR_GENERIC = resultCode(0x80004005);
constexpr int32_t DPERR_INVALIDPARAMS = resultCode(0x80070057);

// Codes of this service's own (values chosen here, all in one block).
constexpr int32_t DPERR_UNINITIALIZED = resultCode(0x88770F01);      // no provider bound yet
constexpr int32_t DPERR_ALREADYINITIALIZED = resultCode(0x88770F02);  // bound or in a session already
constexpr int32_t DPERR_INVALIDFLAGS = resultCode(0x88770F03);
constexpr int32_t DPERR_NOSESSIONS = resultCode(0x88770F04);          // the session to join is not known
constexpr int32_t DPERR_SESSIONFULL = resultCode(0x88770F05);         // the session's player limit is reached
constexpr int32_t DPERR_CONNECTIONFAILED = resultCode(0x88770F06);    // no answer from the host
constexpr int32_t DPERR_NOCONNECTION = resultCode(0x88770F07);        // not in a session
constexpr int32_t DPERR_CANTCREATEPLAYER = resultCode(0x88770F08);    // one local player per session object
constexpr int32_t DPERR_SENDTOOBIG = resultCode(0x88770F09);          // over MAX_MESSAGE_SIZE
constexpr int32_t DPERR_BADLOBBYSETTINGS = resultCode(0x88770F0A);    // malformed connection settings
constexpr int32_t DPERR_CANTCREATESESSION = resultCode(0x88770F0B);   // no UDP port could be bound
constexpr int32_t DPERR_ACCESSDENIED = resultCode(0x88770F0C);        // the host refused the join
constexpr int32_t DPERR_UNREACHABLE = resultCode(0x88770F0D);         // introduced, but no packet came through

inline bool succeeded(int32_t code) { return code >= 0; }
inline bool failed(int32_t code) { return code < 0; }

// ---- Identifiers ------------------------------------------------------------

struct GUID {
    uint8_t bytes[16] = {};

    bool operator==(const GUID& other) const;
    bool operator!=(const GUID& other) const { return !(*this == other); }
    bool isNull() const;
    // A fresh random GUID (from the system's random source).
    static GUID random();
    // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in the usual mixed-endian reading.
    static bool parse(const char* text, GUID* out);
    void format(char out[39]) const;
};

constexpr GUID GUID_NULL{};

// The one service provider: UDP/IP over ENet.
extern const GUID DPSPGUID_ENET;
extern const char* const DPSP_ENET_NAME;

using DPID = uint32_t;
constexpr DPID DPID_SYSMSG = 0;     // sender of system messages
constexpr DPID DPID_ALLPLAYERS = 0; // receiver meaning every other player

// Largest message a player can send or receive, in bytes.
constexpr uint32_t MAX_MESSAGE_SIZE = 60 * 1024;
// Longest session or player name, in bytes, without the NUL.
constexpr uint32_t MAX_NAME_LENGTH = 255;
// The session's player limit when a description asks for 0 (no limit) or more.
constexpr uint32_t MAX_SESSION_PLAYERS = 10;

// ---- Records ----------------------------------------------------------------

struct DPNAME {
    uint32_t size = sizeof(DPNAME);
    uint32_t flags = 0;
    const char* shortName = nullptr; // NUL-terminated, or none
    const char* longName = nullptr;
};

constexpr uint32_t DPSESSION_MIGRATEHOST = 0x04;
constexpr uint32_t DPSESSION_KEEPALIVE = 0x40;

struct DPSESSIONDESC2 {
    uint32_t size = sizeof(DPSESSIONDESC2);
    uint32_t flags = 0;
    GUID guidInstance;
    GUID guidApplication;
    uint32_t maxPlayers = 0;
    uint32_t currentPlayers = 0;
    const char* sessionName = nullptr;
    const char* password = nullptr; // not used by this service
    uint32_t reserved1 = 0;
    uint32_t reserved2 = 0;
    uint32_t user[4] = {};
};

constexpr uint32_t DPLCONNECTION_CREATESESSION = 0x02;
constexpr uint32_t DPLCONNECTION_JOINSESSION = 0x01;

// Connection settings handed to a program by the lobby. As a block returned by
// GetConnectionSettings, every pointer points into the same block.
struct DPLCONNECTION {
    uint32_t size = sizeof(DPLCONNECTION);
    uint32_t flags = 0;                       // DPLCONNECTION_CREATESESSION or _JOINSESSION
    DPSESSIONDESC2* sessionDesc = nullptr;
    DPNAME* playerName = nullptr;
    GUID guidSP;                              // DPSPGUID_ENET
    const void* address = nullptr;            // connection data (as from EnumConnections)
    uint32_t addressSize = 0;
};

// ---- Flags ------------------------------------------------------------------

constexpr uint32_t DPOPEN_JOIN = 0x01;
constexpr uint32_t DPOPEN_CREATE = 0x02;

constexpr uint32_t DPSEND_GUARANTEED = 0x01;

constexpr uint32_t DPRECEIVE_ALL = 0x01;

constexpr uint32_t DPENUMSESSIONS_AVAILABLE = 0x01; // only sessions that have room
constexpr uint32_t DPENUMSESSIONS_ALL = 0x02;
constexpr uint32_t DPENUMSESSIONS_ASYNC = 0x10;     // return at once with what is known
constexpr uint32_t DPESC_TIMEDOUT = 0x01;           // callback flag: the enumeration ends

constexpr uint32_t DPPLAYERTYPE_PLAYER = 1;

// ---- System messages (sender DPID_SYSMSG) -----------------------------------
// Type values keep their low 16 bits away from 0 and from the game's message
// kinds, so a system message read as game words matches no game kind.

constexpr uint32_t DPSYS_CREATEPLAYERORGROUP = 0x4B4D0103;
constexpr uint32_t DPSYS_DESTROYPLAYERORGROUP = 0x4B4D0105;
constexpr uint32_t DPSYS_HOST = 0x4B4D0101;
// This machine hosted a session instance that another host also held, and
// became host later: it has left the session (no members, answers no
// discovery). Sends go nowhere; the game should end its match.
constexpr uint32_t DPSYS_SESSIONLOST = 0x4B4D0107;

struct DPMSG_GENERIC {
    uint32_t type;
};

// The name's strings follow the record in the same message; its pointers point
// into the caller's receive buffer.
struct DPMSG_CREATEPLAYERORGROUP {
    uint32_t type;          // DPSYS_CREATEPLAYERORGROUP
    uint32_t playerType;    // DPPLAYERTYPE_PLAYER
    DPID id;
    uint32_t currentPlayers;
    DPNAME name;
};

struct DPMSG_DESTROYPLAYERORGROUP {
    uint32_t type;          // DPSYS_DESTROYPLAYERORGROUP
    uint32_t playerType;
    DPID id;
    DPNAME name;
};

struct DPMSG_HOST {
    uint32_t type;          // DPSYS_HOST: this machine now hosts the session
};

struct DPMSG_SESSIONLOST {
    uint32_t type;          // DPSYS_SESSIONLOST
};

// ---- Callbacks (return true to be called for the next item) -----------------

using EnumConnectionsCallback = bool (*)(const GUID* guidSP, const void* connection,
                                         uint32_t connectionSize, const DPNAME* name,
                                         uint32_t flags, void* context);
// desc is null when flags has DPESC_TIMEDOUT.
using EnumPlayersCallback = bool (*)(DPID id, uint32_t playerType, const DPNAME* name, uint32_t flags,
                                     void* context);
using EnumSessionsCallback = bool (*)(const DPSESSIONDESC2* desc, uint32_t* timeoutMs,
                                      uint32_t flags, void* context);

// ---- How a session was found -----------------------------------------------

// Every way a listed session was found, as EnumSessions reports it in user[0].
constexpr uint32_t FOUND_ON_LOCAL_NETWORK = 0x01; // by broadcast
constexpr uint32_t FOUND_AT_ADDRESS = 0x02;       // asked at a typed address
constexpr uint32_t FOUND_THROUGH_DIRECTORY = 0x04;

// Connection data's address names a session directory to list instead of a
// host when it starts with this: "directory:host[:port]" (port 28712 unless given).
const char* const DIRECTORY_PREFIX = "directory:";

// How a listed session is reached, for the join.
struct SessionRoute {
    GUID instance;
    uint32_t found = 0;        // FOUND_* bits
    // Where the join connects (network byte order): the host's game socket as
    // the finder saw it.
    uint32_t ip = 0;
    uint16_t port = 0;
    // A discovery reply has been heard, with the connect token for this
    // machine; a session the directory alone listed is asked for one at the
    // join, through the directory's introduction.
    bool answered = false;
    // Found through the directory: the directory's address, and the host's
    // game socket as the directory sees it.
    uint32_t directoryIp = 0;
    uint16_t directoryPort = 0;
    uint32_t listedIp = 0;
    uint16_t listedPort = 0;
};

class DirectPlay;

// The route of a session the object has listed; false when it has not heard of it.
bool listedSessionRoute(DirectPlay* directPlay, const GUID& instance, SessionRoute* out);
// Whether the directory the connection data named answered the latest
// enumeration's round; false when none is named.
bool directoryAnswered(DirectPlay* directPlay);
// "on the local network and through the directory": the ways of found, in
// the order of the bits.
std::string foundWaysText(uint32_t found);

// ---- The session object -----------------------------------------------------

struct WireTraffic;

class DirectPlay {
public:
    // One callback per service provider; the connection data is what
    // InitializeConnection takes.
    int32_t EnumConnections(const GUID* application, EnumConnectionsCallback callback,
                            void* context, uint32_t flags);
    // Binds the object to the provider named by the connection data. Connection
    // data that also names a host address ("host" or "host:port") makes session
    // enumeration ask that address directly, and a join go there; one that
    // names a directory (DIRECTORY_PREFIX "host[:port]") makes it list the
    // sessions the directory knows as well.
    int32_t InitializeConnection(const void* connection, uint32_t flags);
    // Lists the sessions of desc->guidApplication (GUID_NULL: any), found on
    // the local network, at the typed addresses and through the directory
    // the connection data names, one entry per instance with every way it was
    // found in user[0] (FOUND_*); a session the directory alone listed has
    // its players and, with MATCH_ROOM_TOLD, its free seats in user[3]. With
    // DPENUMSESSIONS_ASYNC it returns at once with the sessions heard of so far
    // and asks the network again in the background; without it it waits
    // timeoutMs (0: a default) for answers. Always ends with a DPESC_TIMEDOUT call.
    int32_t EnumSessions(DPSESSIONDESC2* desc, uint32_t timeoutMs, EnumSessionsCallback callback,
                         void* context, uint32_t flags);
    // DPOPEN_CREATE hosts a new session described by desc; DPOPEN_JOIN joins the
    // enumerated session whose instance GUID desc names: directly where it
    // was heard nearby or at a typed address, else through the introduction
    // of the directory that listed it (as joinThroughDirectory does;
    // DPERR_NOSESSIONS when the directory no longer lists it there,
    // DPERR_UNREACHABLE when no packet of the host's came through).
    int32_t Open(const DPSESSIONDESC2* desc, uint32_t flags);
    // The local player; receiveEvent (may be null) is set whenever a message for
    // it arrives. One local player per object.
    int32_t CreatePlayer(DPID* id, const DPNAME* name, Event* receiveEvent, const void* data,
                         uint32_t dataSize, uint32_t flags);
    int32_t DestroyPlayer(DPID id);
    // From the local player to one player or to DPID_ALLPLAYERS (every other
    // player); unreliable unless flags has DPSEND_GUARANTEED.
    int32_t Send(DPID from, DPID to, uint32_t flags, const void* data, uint32_t size);
    // Takes the oldest waiting message into data. With a buffer too small (or
    // none) it answers DPERR_BUFFERTOOSMALL, puts the size needed in *size and
    // leaves the message queued; with none waiting DPERR_NOMESSAGES.
    int32_t Receive(DPID* from, DPID* to, uint32_t flags, void* data, uint32_t* size);
    // Every player of the open session (this machine's own among them), lowest
    // id first: the membership every machine of the session sees alike.
    // instance must be null (the open session); the name is valid during the call.
    int32_t EnumPlayers(const GUID* instance, EnumPlayersCallback callback, void* context, uint32_t flags);
    // A DPNAME followed by its strings; DPERR_BUFFERTOOSMALL with the size needed.
    int32_t GetPlayerName(DPID id, void* data, uint32_t* size);
    // The description of the open session (name pointer valid until Close);
    // user[0] is 1 while this machine hosts, user[1] the session's UDP game port,
    // user[2] the id of the host's player, user[3] the application's value.
    int32_t GetSessionDesc(DPSESSIONDESC2* desc);
    // The host only (DPERR_ACCESSDENIED elsewhere): takes desc's user[3], the
    // application's own value, which discovery carries to every machine that
    // lists the session (EnumSessions reports it in user[3]). Nothing else
    // of the description changes; flags are not used.
    int32_t SetSessionDesc(const DPSESSIONDESC2* desc, uint32_t flags);
    int32_t Close();

    // Reference counting, as the object is shared by the lobby and the game.
    uint32_t AddRef();
    uint32_t Release();
    // Another reference to the same object (the game asks the lobby's object
    // for its session interface this way).
    int32_t QueryInterface(DirectPlay** out);

    struct Impl;

private:
    DirectPlay();
    ~DirectPlay();
    DirectPlay(const DirectPlay&) = delete;
    DirectPlay& operator=(const DirectPlay&) = delete;
    friend int32_t createDirectPlay(DirectPlay** out);
    friend int32_t joinSessionAt(DirectPlay* directPlay, const char* address, const GUID& application,
                                 uint32_t timeoutMs);
    friend bool listedSessionRoute(DirectPlay* directPlay, const GUID& instance, SessionRoute* out);
    friend bool directoryAnswered(DirectPlay* directPlay);
    friend int32_t joinThroughDirectory(DirectPlay* directPlay, const char* directoryAddress,
                                        const char* hostAddress, const GUID& instance, const GUID& application);
    friend WireTraffic wireReceived(DirectPlay* directPlay);
    Impl* impl;
    uint32_t references = 1;
};

// Joins the session answering at address ("host" for the discovery port, or
// "host:port" for a session's game port or another discovery port) on an
// object bound to the provider; DPERR_NOSESSIONS when none answers in time.
int32_t joinSessionAt(DirectPlay* directPlay, const char* address, const GUID& application,
                      uint32_t timeoutMs);

// Joins the session that the directory at directoryAddress ("host[:port]",
// port 28712 by default) lists at hostAddress ("a.b.c.d:port", as listed),
// on an object bound to the provider, through an introduction: the request
// and the packets toward the host leave from the socket the join then uses
// (session/Introduction.h). instance names the session (GUID_NULL:
// whichever is listed there). DPERR_NOSESSIONS when the directory does not
// answer or lists no such session there; DPERR_UNREACHABLE when no packet of
// the host's came through, within 4 s of the request.
int32_t joinThroughDirectory(DirectPlay* directPlay, const char* directoryAddress, const char* hostAddress,
                             const GUID& instance, const GUID& application);

// Where a listed session is joined ("a.b.c.d:port"), for messages that name
// it; "" when the object has not heard of it.
std::string listedSessionAddress(DirectPlay* directPlay, const GUID& instance);

// What the session's game port has taken off the wire: datagrams and their
// UDP payload in bytes, counted as they arrive (all zero before a session is
// open). The counts wrap at 2^32: take differences of 32-bit values.
struct WireTraffic {
    uint32_t datagrams = 0;
    uint32_t bytes = 0;
};
WireTraffic wireReceived(DirectPlay* directPlay);

// Stands where the platform's object creation stood.
int32_t coInitialize();
void coUninitialize();
int32_t createDirectPlay(DirectPlay** out);

// ---- The lobby object -------------------------------------------------------

class DirectPlayLobby {
public:
    // The connection settings this program was started with, as one DPLCONNECTION
    // block; DPERR_NOTLOBBIED when no lobby started it, DPERR_BADLOBBYSETTINGS
    // when the settings handed over are malformed.
    int32_t GetConnectionSettings(uint32_t appId, void* data, uint32_t* size);
    // Replaces the settings that Connect will use (and that later
    // GetConnectionSettings calls report).
    int32_t SetConnectionSettings(uint32_t flags, uint32_t appId, const DPLCONNECTION* connection);
    // A session object already in the session: created or joined as the settings say.
    int32_t Connect(uint32_t flags, DirectPlay** out);
    uint32_t Release();

    struct Impl;

private:
    DirectPlayLobby();
    ~DirectPlayLobby();
    DirectPlayLobby(const DirectPlayLobby&) = delete;
    DirectPlayLobby& operator=(const DirectPlayLobby&) = delete;
    friend int32_t directPlayLobbyCreate(DirectPlayLobby** out);
    Impl* impl;
};

int32_t directPlayLobbyCreate(DirectPlayLobby** out);

// ---- Configuration ----------------------------------------------------------

// Connection data for the provider that also names a host address ("host" or
// "host:port"; null or "" for none), or a directory (DIRECTORY_PREFIX
// "host[:port]"): what a lobby puts in DPLCONNECTION.address.
// Returns the bytes written, or 0 when the address is too long or capacity too small.
constexpr uint32_t MAX_CONNECTION_DATA = 24 + MAX_NAME_LENGTH;
uint32_t makeConnectionData(const char* hostAddress, void* out, uint32_t capacity);
// True when an address ("host" or "host:port") names a port in range and a
// host that resolves to an IPv4 address.
bool hostAddressResolves(const char* address);

// The UDP port every host answers discovery on: KICKMERE_DISCOVERY_PORT, else 28711.
constexpr uint16_t DEFAULT_DISCOVERY_PORT = 28711;
uint16_t discoveryPort();

} // namespace kickmere
