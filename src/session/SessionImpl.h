// The inside of a session object, shared by the files that make it up: the
// member mesh (SessionMesh.cpp), discovery (Discovery.cpp) and the operations
// the game calls (DirectPlay.cpp). Not for use outside the session service.
#pragma once

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <enet/enet.h>
#include <enet/time.h>
#include <map>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <thread>
#include <vector>

#include "session/DirectPlay.h"
#include "session/DirectoryAnnounce.h"
#include "session/Introduction.h"
#include "session/SessionSources.h"
#include "session/TestTime.h"
#include "session/Wire.h"

namespace kickmere {

// Far more slots than players: one source address holds at most
// MAX_UNFINISHED_PER_ADDRESS unfinished connects, so a few dozen addresses
// that each hold their share still leave room for every player.
constexpr size_t PEER_SLOTS = 256;
constexpr size_t CHANNELS = 3;
constexpr uint8_t CHANNEL_CONTROL = 0;
constexpr uint8_t CHANNEL_UNRELIABLE = 1;
// Unreliable game data goes unsequenced as far as ENet is concerned, behind a
// sequence number of our own: ENet's own sequencing sends every 65,536th
// unreliable packet of a channel reliably and holds every later one until it
// arrives, so a stall or a loss at that moment froze the game data for a
// resend time-out. Here a packet older than the newest heard is dropped.
// The number has 32 bits: at 20,000 snapshots a second, 16 bits wrap every
// 3.3 s, and a receiver that missed half of that (an outage, a stopped
// process) took the packets after it for older ones and dropped them for
// seconds more.
constexpr size_t UNRELIABLE_SEQUENCE_BYTES = 4;
// The number leads the packet, low byte first.
inline void putUnreliableSequence(uint8_t* at, uint32_t sequence) {
    for (size_t i = 0; i < UNRELIABLE_SEQUENCE_BYTES; ++i) at[i] = uint8_t(sequence >> (8 * i));
}
inline uint32_t unreliableSequenceOf(const uint8_t* at) {
    uint32_t sequence = 0;
    for (size_t i = 0; i < UNRELIABLE_SEQUENCE_BYTES; ++i) sequence |= uint32_t(at[i]) << (8 * i);
    return sequence;
}
constexpr uint8_t CHANNEL_GUARANTEED = 2;
constexpr size_t MAX_PACKET = 64 * 1024;
constexpr uint32_t MAX_UNFRAGMENTED = 1372;
constexpr int POLL_MS = 5;
// A send queued this long and not yet handed to ENet means the network thread
// is waiting for a processor, most likely the game thread's own.
constexpr std::chrono::microseconds OUTBOX_STARVED{200};
constexpr int JOIN_TIMEOUT_MS = 4000;
constexpr int MESH_TIMEOUT_MS = 3000;
constexpr int HELLO_TIMEOUT_MS = 4000;   // a connection that never says who it is
// A member is given up after this long without a word from it. Wi-Fi and
// laptops go quiet for a second or more every day; the game stops waiting for
// a silent machine long before this.
constexpr int MEMBER_TIMEOUT_MS = 10000;
// The time-out in force: shorter only where a test asks for it (session/TestTime.h).
inline int memberTimeoutMs() { return static_cast<int>(MEMBER_TIMEOUT_MS / testTimeScale()); }
constexpr int PING_INTERVAL_MS = 500;
// ENet doubles a reliable command's resend time-out on every resend: through
// an outage of 9 s the next resend came seconds after the link was back, and
// the member was given up meanwhile. Resends are held to this interval (or
// twice the round trip, when that is longer), so a returning link is noticed
// within a fraction of a second.
constexpr uint32_t RESEND_CAP_MS = 200;
constexpr int HANDSHAKE_TIMEOUT_MS = 2000; // an incoming connect that is never completed
constexpr int MAX_UNFINISHED_PER_ADDRESS = 2;
constexpr int PLAYER_TIMEOUT_MS = 4000;    // a newer member that never creates its player
constexpr int REPLIES_PER_SECOND = 10;     // discovery answers to one source address
constexpr size_t REPLY_BUDGETS = 256;
constexpr int PROBE_INTERVAL_MS = 1000;    // asking members given up whether they host
constexpr int LOST_MEMORY_MS = 5 * 60 * 1000;
constexpr int GIVEN_UP_NOTICE_MS = 100;    // a machine given up is told so at most this often
// Disconnect data of a deliberate goodbye; a time-out reports 0.
constexpr uint32_t GOODBYE = 0x4B4D;
constexpr int CLOSE_LINGER_MS = 300;
constexpr int DEFAULT_ENUM_MS = 1000;
constexpr size_t MAX_QUEUE_MESSAGES = 8192;
constexpr size_t MAX_QUEUE_BYTES = 16u << 20;

inline int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

inline bool isLoopback(uint32_t ipNetworkOrder) { return (ntohl(ipNetworkOrder) >> 24) == 127; }

// A connect on the session's game port must carry the token for its source
// address as its connect data; anything else that would claim a peer slot is
// dropped unseen.
bool isForgedConnect(const uint8_t* data, size_t size, uint32_t token);
// ENet drops an unsequenced packet whose group number is half its 16-bit
// space or more ahead of the last it took, and its groups count packets: after
// an outage or a stall of a second or two at 20,000 packets a second every new
// packet looks that far ahead, and the game data stopped for seconds more,
// until the sender's count came round. Called on each datagram before ENet
// reads it: a packet that far ahead moves the peer's window to it instead.
// The service's own sequence number, not ENet's window, drops old and
// repeated packets.
void reopenUnsequencedWindow(ENetHost* host, const uint8_t* data, size_t size);

struct QueuedMessage {
    DPID from = 0;
    DPID to = 0;
    std::vector<uint8_t> bytes;
    size_t nameOffset = 0;      // system messages: where the DPNAME sits, or 0
    size_t shortNameOffset = 0; // and where its short name's text starts, or 0
};

struct MeshMember {
    DPID id = 0;
    ENetPeer* peer = nullptr;
    bool hasPlayer = false;
    bool hadPlayer = false;       // has created a player at some time
    Clock::time_point since;      // when it joined this machine's mesh
    Clock::time_point lastHeard;  // its last packet
    std::string name;
    uint64_t ticket = 0;          // the ticket it was let in with, when this machine knows it
    bool heardUnreliable = false; // and the newest unreliable sequence number heard
    uint32_t lastUnreliable = 0;

    // False for an unreliable packet that is not newer than the newest heard.
    bool takeUnreliable(uint32_t sequence);
};

// A member given up without a goodbye: it may still be running, as host of
// its own half of the session.
struct LostMember {
    uint32_t ip = 0;
    uint16_t port = 0;
    Clock::time_point since;
    DPID id = 0;
    uint64_t ticket = 0;         // 0: not known here, so it cannot be told
    Clock::time_point toldAt;    // when it was last told it was given up
};

// Replies sent to one source address in the current second.
struct ReplyBudget {
    uint64_t key = 0;
    Clock::time_point windowStart;
    int sent = 0;
};

// A packet the game asked to send, waiting for the network thread.
struct Outgoing {
    ENetPacket* packet = nullptr;
    DPID to = 0;
    uint8_t channel = 0;
};

enum class JoinState { Idle, Connecting, Accepted, Refused, Failed };

struct DirectPlay::Impl {
    // Everything below up to the queue is guarded by `net`.
    std::mutex net;
    std::condition_variable netChanged;
    bool initialized = false;

    ENetHost* host = nullptr;
    int discoverySocket = -1; // answers queries while this machine hosts

    bool open = false;
    bool isHost = false;
    bool closing = false;
    DPID localId = 0;
    DPID hostId = 0;
    DPID nextId = 1;
    // The session's secret for connect tokens, and this machine's own token
    // (as discovery gave it, for its connects to the host and the members).
    TokenKey tokenKey{};
    uint32_t token = 0;
    GUID instance;
    GUID application;
    uint32_t maxPlayers = MAX_SESSION_PLAYERS;
    uint32_t sessionFlags = 0;
    std::string sessionName;
    uint32_t applicationValue = 0; // user[3], as the host last set it

    std::map<DPID, MeshMember> members;                         // other machines
    std::map<ENetPeer*, DPID> memberOfPeer;
    std::map<ENetPeer*, Clock::time_point> strangers;       // connected, not yet introduced
    std::map<ENetPeer*, wire::Control> earlyHellos;         // hello before the host's word
    std::map<DPID, std::pair<uint64_t, Clock::time_point>> expected;
    std::map<ENetPeer*, DPID> meshing;                      // our connects to members
    JoinState joinState = JoinState::Idle;
    int32_t joinCode = 0;
    ENetPeer* hostPeer = nullptr;
    uint64_t ticket = 0;

    bool hasPlayer = false;
    std::string playerName;
    Event* receiveEvent = nullptr;

    // Where sessions are found: the local network, the typed addresses, a directory.
    SessionSources sources;
    // The session a join is under way to, as the sources knew it; a join
    // through the directory adds the host's answer.
    KnownSession joining;

    std::mutex queueMutex;
    std::deque<QueuedMessage> queue;
    size_t queuedBytes = 0;

    Clock::time_point hostSince;                             // while isHost
    std::vector<LostMember> lostMembers;
    Clock::time_point nextProbe;
    std::vector<ReplyBudget> replyBudgets = std::vector<ReplyBudget>(REPLY_BUDGETS);
    std::map<ENetPeer*, std::pair<uint32_t, Clock::time_point>> handshakes; // incoming, by connect id

    // Sends from the game: queued under their own small lock and handed to
    // ENet by the network thread, so a send never waits for a whole service.
    std::mutex outboxMutex;
    std::vector<Outgoing> outbox;
    std::atomic<bool> outboxPending{false};
    std::atomic<int64_t> outboxSince{0};   // steady-clock ns of the oldest queued send
    std::atomic<uint32_t> unreliableSequence{0};
    std::atomic<bool> sleeping{false};
    int wakeFd = -1;
    // What Send checks without the network mutex.
    std::atomic<bool> sessionOpen{false};
    std::atomic<DPID> sendingPlayer{0};                       // the local player, or 0

    // The sockets the network thread waits on, as of its last service: the
    // game host's, discovery's and the sources' (-1: none).
    static constexpr size_t POLL_SOCKETS = 2 + SessionSources::SOURCE_SOCKETS;
    std::atomic<int> pollSockets[POLL_SOCKETS] = {{-1}, {-1}, {-1}, {-1}};

    // The session directory this machine announces its session to while it hosts.
    DirectoryAnnouncer announcer;
    // A join through the directory, from its request to the host's answer.
    Introduction introduction;

    std::thread thread;
    std::atomic<bool> stopping{false};


    // ---- thread ------------------------------------------------------------
    void start();
    void run();
    void serviceLocked();

    // ---- ENet --------------------------------------------------------------
    static int ENET_CALLBACK intercept(ENetHost* h, ENetEvent* event);
    // The check of every datagram on the game port before ENet reads it (the
    // one ENet has just received into h): 1 when it is handled or dropped here.
    int screenDatagram(ENetHost* h);
    bool createHost();
    void destroyHost();
    static void tunePeer(ENetPeer* peer);
    // Only once connected: the connect handshake checks that the throttle
    // settings it carried are unchanged.
    static void disableThrottle(ENetPeer* peer) { enet_peer_throttle_configure(peer, 5000, 2, 0); }
    ENetPeer* connectTo(uint32_t ip, uint16_t port, uint32_t connectData);
    // The connect token this machine, once let in, shows a member at ip:port.
    uint32_t tokenToward(uint32_t ip, uint16_t port) const;
    void sendControl(ENetPeer* peer, const wire::Control& message);
    void broadcastControl(const wire::Control& message);
    void handleEvent(ENetEvent& event);
    void peerGone(ENetPeer* peer);
    void dropSilentStrangers();
    void dropSilentMembers();
    void capResendTimeouts();
    void dropUnfinishedHandshakes();
    void dropPlayerlessMembers();
    int unfinishedConnectsFrom(uint32_t ip) const;
    // One host per session instance: hosts of the same instance that hear of
    // each other keep the one that has hosted longer.
    void rememberLost(ENetPeer* peer);
    void probeLostMembers();
    // A machine given up is talking again: tell it (at most every
    // GIVEN_UP_NOTICE_MS) that it is no longer in the session.
    void tellGivenUp(LostMember& lost);
    // This machine was given up by the session and hears of it.
    void heardGivenUp(const wire::GivenUp& notice);
    void heardReplyAsHost(const wire::Reply& reply);
    void loseSession();
    void sendGoodbye(ENetPeer* peer);
    void sendRefusal(ENetPeer* peer, int32_t code);
    // How long this machine has hosted, in ms, saturating (while isHost).
    uint32_t hostedForMs() const { return uint32_t(std::min<int64_t>(elapsedMs(hostSince), UINT32_MAX)); }
    void handlePacket(ENetPeer* peer, uint8_t channel, const uint8_t* data, size_t size);
    void handleControl(ENetPeer* peer, const wire::Control& m);
    DPID lowestId() const;
    // Host side: a new machine asks to join.
    void admit(ENetPeer* peer);
    // Joiner side: the host let us in; meet every other member.
    void accepted(const wire::Control& m);
    // Member side: a joiner the host announced says hello.
    void greet(ENetPeer* peer, const wire::Control& hello);
    // Records a machine of the session, reached through peer, as heard from now.
    void addMember(DPID id, ENetPeer* peer, bool hasPlayer, const std::string& name);
    void removeMember(DPID id);
    void becomeHost();
    void openDiscovery();

    // ---- discovery ---------------------------------------------------------
    void answerQuery(int fd, const uint8_t* data, size_t size, uint32_t ip, uint16_t port, bool gamePort);
    bool replyAllowed(uint32_t ip, uint16_t port);
    // The reply to a query from ip, with the token for connects from there.
    wire::Reply describeSession(uint32_t nonce, bool gamePort, uint32_t ip) const;
    void answerQueries();
    void collectReplies();
    // One datagram that came to the enumeration socket from ip:port.
    void takeReply(const uint8_t* data, size_t size, uint32_t ip, uint16_t port);

    // ---- the session directory (DirectoryAnnounce.cpp) ---------------------
    directory::Listing listingOfSession() const;
    void sendToDirectory(const std::vector<uint8_t>& bytes);
    // Registers or renews the hosted session when due, from the game socket.
    void announceToDirectory();
    // True when a datagram on the game socket was the directory's.
    bool heardDirectory(const uint8_t* data, size_t size, uint32_t ip, uint16_t port);
    void leaveDirectory();
    void sendFromGameSocket(const Datagram& d);

    // ---- joins through the directory (JoinThroughDirectory.cpp) ------------
    // Joiner side, for the session being joined: the directory introduces
    // this machine to the host, which answers the game socket with the reply
    // carrying this machine's connect token (into joining). DP_OK once it
    // did; DPERR_NOSESSIONS when the directory is silent or lists no such
    // session; DPERR_UNREACHABLE when the host was not heard in time.
    int32_t introduce(std::unique_lock<std::mutex>& lock);
    // Sends what the introduction has due, and tells the waiting join when it ends.
    void introduceDue();
    // True when a datagram on the game socket belonged to the introduction.
    bool heardIntroduction(const uint8_t* data, size_t size, uint32_t ip, uint16_t port);

    // ---- local queue -------------------------------------------------------
    void push(QueuedMessage m, bool system);
    void pushSystem(uint32_t type);
    void wakeNetworkThread();
    // Network thread: hands the game's queued sends to ENet.
    void drainOutbox();
    void discardOutbox();
    void setSending(bool open, DPID player);
    template <typename Record>
    void pushNamed(Record record, const std::string& name) {
        QueuedMessage m;
        m.to = localId;
        m.bytes.resize(sizeof record + name.size() + 1);
        record.name.shortName = nullptr;
        std::memcpy(m.bytes.data(), &record, sizeof record);
        std::memcpy(m.bytes.data() + sizeof record, name.c_str(), name.size() + 1);
        m.nameOffset = offsetof(Record, name);
        m.shortNameOffset = name.empty() ? 0 : sizeof record;
        push(std::move(m), true);
    }
    void pushCreated(DPID id, const std::string& name);
    // The oldest message into data, as Receive answers.
    int32_t receive(DPID* from, DPID* to, void* data, uint32_t* size);
    void pushDestroyed(DPID id, const std::string& name);
    size_t playerCount() const;
    void clearQueue();

    // ---- operations --------------------------------------------------------
    int32_t openCreate(const DPSESSIONDESC2& desc);
    int32_t openJoin(const DPSESSIONDESC2& desc);
    // Joins session from a game socket made now, through the directory's
    // introduction where only the directory found it; aimed: the directory
    // this machine announces to should it become host.
    int32_t join(std::unique_lock<std::mutex>& lock, const DirectoryAnnouncer& aimed, const KnownSession& session);
    int32_t closeSession();};

} // namespace kickmere
