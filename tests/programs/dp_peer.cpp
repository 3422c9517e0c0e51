// A stand-in for the game in tests that run real processes: hosts, joins the
// first session it lists (as a pick in the configuration window), or
// (started with no arguments) plays the program a lobby launches. It prints one
// line per thing it sees, each stamped with the wall clock in milliseconds:
//   READY id=N host=0|1   CREATE name   DESTROY name   HOST   LOST   DATA from=N text
// "flood PLAYER SECONDS RATE" joins and sends empty messages to everyone,
// RATE a second, reading (and dropping) whatever comes.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "session/DirectPlay.h"

using namespace kickmere;

namespace {

// Runs one process as a session member and reports on standard output. The arguments choose a
// role: hosting, joining and the lobby launch each end with a connected object and a player, which
// they hand to one shared loop that greets everyone, prints what arrives and shuts the session
// down. Flooding shares the joining steps but has its own loop, and listing never opens a session.
// The event given when a player is created is the one the shared loop waits on.
const char* GAME_APP = "{5BFDB060-06A4-11D0-9C4F-00A0C905425E}";

// Wall-clock time lets lines from separate processes be put in order; the loops measure their
// durations with steady_clock, which a clock change can't disturb.
long long nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch()).count();
}

void say(const std::string& line) {
    std::printf("%lld %s\n", nowMs(), line.c_str());
    // Output to a pipe is buffered in blocks, so without the flush a reading test would see lines
    // late, or lose them if the process were killed.
    std::fflush(stdout);
}

// The cast prints a negative code as its bit pattern: -1 becomes 0xFFFFFFFF, ten characters that
// fit in text with their terminator.
std::string hex(int32_t code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", uint32_t(code));
    return text;
}

// Hosting, joining and listing all take the identifier from here, so processes meant to find each
// other need the same environment value.
GUID application() {
    GUID app;
    const char* env = std::getenv("KICKMERE_TEST_APP");
    GUID::parse(env ? env : GAME_APP, &app);
    return app;
}

// The argument at index at wins, then the environment, then 10. Text that isn't a number gives 0,
// which ends a run at once.
int seconds(int argc, char** argv, int at) {
    if (argc > at) return std::atoi(argv[at]);
    if (const char* env = std::getenv("KICKMERE_TEST_SECONDS")) return std::atoi(env);
    return 10;
}

// Returning false stops the enumeration after one session. The flag is tested before desc is used,
// because a timed-out call describes no session.
bool firstSession(const DPSESSIONDESC2* desc, uint32_t*, uint32_t flags, void* context) {
    if (flags & DPESC_TIMEDOUT) return false;
    auto* out = static_cast<DPSESSIONDESC2*>(context);
    if (out->guidInstance.isNull()) *out = *desc;
    return false;
}

// Bound to the provider; KICKMERE_TEST_PROVIDER, when set, is what the
// provider's address box would hold (a host, or "directory:" and a directory),
// else the box is empty, as in the connection the provider lists.
DirectPlay* bound() {
    DirectPlay* dp = nullptr;
    if (failed(createDirectPlay(&dp))) return nullptr;
    const char* typed = std::getenv("KICKMERE_TEST_PROVIDER");
    std::vector<uint8_t> connection(MAX_CONNECTION_DATA);
    // The buffer starts at the largest size to give the writer room, then shrinks to the length
    // actually written. typed is null when the variable is unset.
    connection.resize(makeConnectionData(typed, connection.data(), MAX_CONNECTION_DATA));
    dp->InitializeConnection(connection.data(), 0);
    return dp;
}

// The oldest waiting message into buffer, which grows when Receive asks for more.
int32_t receiveGrowing(DirectPlay* dp, std::vector<uint8_t>& buffer, DPID* from, uint32_t* size) {
    for (;;) {
        // size carries the capacity in and the needed length out, so it is set again on each pass.
        // A 200-byte message meeting a 64-byte buffer fails once, grows the buffer to 200 and is
        // read on the second pass.
        DPID to = 0;
        *size = uint32_t(buffer.size());
        int32_t code = dp->Receive(from, &to, DPRECEIVE_ALL, buffer.data(), size);
        if (code != DPERR_BUFFERTOOSMALL) return code;
        buffer.resize(*size);
    }
}

// Takes over dp: it is closed and released here, so callers must not touch it afterwards. event
// must be the one given to CreatePlayer.
void runMember(DirectPlay* dp, DPID id, Event& event, int runSeconds, const char* player) {
    DPSESSIONDESC2 desc;
    dp->GetSessionDesc(&desc);
    say("READY id=" + std::to_string(id) + " host=" + std::to_string(desc.user[0]) +
        " port=" + std::to_string(desc.user[1]));
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(runSeconds);
    // The first greeting is due at once. Later ones are due a whole second after the previous due
    // time, so small delays don't add up.
    auto nextHello = std::chrono::steady_clock::now();
    std::vector<uint8_t> buffer(64);
    while (std::chrono::steady_clock::now() < end) {
        if (std::chrono::steady_clock::now() >= nextHello) {
            std::string text = std::string("hello from ") + player;
            dp->Send(id, DPID_ALLPLAYERS, DPSEND_GUARANTEED, text.data(), uint32_t(text.size()));
            nextHello += std::chrono::seconds(1);
        }
        // The wait is bounded because the loop must return to the greeting and the end time even
        // when nothing arrives.
        event.waitFor(50);
        // One wake-up may stand for several messages, so the queue is emptied before waiting
        // again.
        for (;;) {
            DPID from = 0;
            uint32_t size = 0;
            if (failed(receiveGrowing(dp, buffer, &from, &size))) break;
            if (from != DPID_SYSMSG) {
                // Only size bytes belong to this message. "hello from Ann" fills 14 bytes of a
                // 64-byte buffer, has no terminator, and may be followed by remains of an earlier
                // message.
                say("DATA from=" + std::to_string(from) + " " + std::string(buffer.begin(), buffer.begin() + size));
                continue;
            }
            // The first four bytes tell which structure the buffer holds, so they are read before
            // any cast. Types not handled below are dropped without a line.
            uint32_t type;
            std::memcpy(&type, buffer.data(), 4);
            if (type == DPSYS_CREATEPLAYERORGROUP) {
                auto* m = reinterpret_cast<DPMSG_CREATEPLAYERORGROUP*>(buffer.data());
                say(std::string("CREATE ") + (m->name.shortName ? m->name.shortName : "unknown"));
            } else if (type == DPSYS_DESTROYPLAYERORGROUP) {
                // The name may point into buffer, so it is printed before the next receive can
                // overwrite or move it.
                auto* m = reinterpret_cast<DPMSG_DESTROYPLAYERORGROUP*>(buffer.data());
                say(std::string("DESTROY ") + (m->name.shortName ? m->name.shortName : "unknown"));
            } else if (type == DPSYS_HOST) {
                say("HOST");
            } else if (type == DPSYS_SESSIONLOST) {
                say("LOST");
            }
        }
    }
    // The player goes first, then the session, then the object. BYE comes last, so a reader who
    // sees it knows these calls have returned.
    dp->DestroyPlayer(id);
    dp->Close();
    dp->Release();
    say("BYE");
}

int host(const char* session, const char* player, int runSeconds) {
    DirectPlay* dp = bound();
    DPSESSIONDESC2 desc;
    // Host migration lets a remaining member take over when the host leaves, which that member
    // reports as HOST.
    desc.flags = DPSESSION_MIGRATEHOST | DPSESSION_KEEPALIVE;
    desc.guidApplication = application();
    desc.maxPlayers = 10;
    desc.sessionName = session;
    int32_t code = dp->Open(&desc, DPOPEN_CREATE);
    if (failed(code)) { say("ERROR open " + hex(code)); return 1; }
    // Declared here so that it outlives the player, which runMember destroys before returning.
    Event event;
    DPNAME name;
    name.shortName = player;
    DPID id = 0;
    code = dp->CreatePlayer(&id, &name, &event, nullptr, 0, 0);
    if (failed(code)) { say("ERROR player " + hex(code)); return 1; }
    runMember(dp, id, event, runSeconds, player);
    return 0;
}

// Returns null after printing an ERROR line, so callers need only return a failure status. The
// event belongs to the caller because it must last as long as the player.
DirectPlay* joinFirstSession(DPID* id, Event& event, const char* player) {
    DirectPlay* dp = bound();
    DPSESSIONDESC2 wanted;
    wanted.guidApplication = application();
    DPSESSIONDESC2 found;
    // An asynchronous enumeration doesn't wait for replies, so early calls may find nothing. Fifty
    // tries with 100 ms pauses allow about five seconds.
    for (int i = 0; i < 50 && found.guidInstance.isNull(); ++i) {
        dp->EnumSessions(&wanted, 0, firstSession, &found, DPENUMSESSIONS_AVAILABLE | DPENUMSESSIONS_ASYNC);
        if (found.guidInstance.isNull()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (found.guidInstance.isNull()) { say("ERROR nosession"); return nullptr; }
    int32_t code = dp->Open(&found, DPOPEN_JOIN);
    if (failed(code)) { say("ERROR join " + hex(code)); return nullptr; }
    DPNAME name;
    name.shortName = player;
    code = dp->CreatePlayer(id, &name, &event, nullptr, 0, 0);
    if (failed(code)) { say("ERROR player " + hex(code)); return nullptr; }
    return dp;
}

int join(const char* player, int runSeconds) {
    Event event;
    DPID id = 0;
    DirectPlay* dp = joinFirstSession(&id, event, player);
    if (!dp) return 1;
    runMember(dp, id, event, runSeconds, player);
    return 0;
}

// Stops at the first failure, which is also how an empty queue shows itself. The flooding loop
// calls it so that incoming messages don't pile up.
void drainQuietly(DirectPlay* dp, std::vector<uint8_t>& buffer) {
    DPID from = 0;
    uint32_t size = 0;
    while (succeeded(receiveGrowing(dp, buffer, &from, &size))) {}
}

// Empty messages to everyone, paced by the millisecond.
int flood(const char* player, int runSeconds, int perSecond) {
    Event event;
    DPID id = 0;
    DirectPlay* dp = joinFirstSession(&id, event, player);
    if (!dp) return 1;
    say("READY id=" + std::to_string(id) + " flooding");
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::seconds(runSeconds);
    std::vector<uint8_t> buffer(64);
    long sent = 0;
    uint8_t none = 0;
    while (std::chrono::steady_clock::now() < end) {
        // The target comes from total elapsed time, so a late wake-up is made good by a burst. At
        // 500 a second, 0.1 s in, the target is 50; with 45 sent, five more go out.
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        while (sent < long(elapsed * perSecond)) {
            dp->Send(id, DPID_ALLPLAYERS, 0, &none, 0);
            ++sent;
        }
        drainQuietly(dp, buffer);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Send results are not looked at, so this counts attempts, not deliveries.
    say("SENT " + std::to_string(sent));
    dp->Close();
    dp->Release();
    return 0;
}

// Returns true to go through the whole list, unlike firstSession. A session without a name still
// counts, as an empty entry, and a value of 26 is appended as "/0x0000001A".
bool everySession(const DPSESSIONDESC2* desc, uint32_t*, uint32_t flags, void* context) {
    if (flags & DPESC_TIMEDOUT) return false;
    std::string entry = desc->sessionName ? desc->sessionName : "";
    // The value its host told the listing, when it told one.
    if (desc->user[3] != 0) entry += "/" + hex(int32_t(desc->user[3]));
    static_cast<std::vector<std::string>*>(context)->push_back(entry);
    return true;
}

// Prints "SESSIONS n name name/VALUE..." once the list has stayed the same for a while.
int list(int waitMs) {
    DirectPlay* dp = bound();
    DPSESSIONDESC2 wanted;
    wanted.guidApplication = application();
    std::vector<std::string> names;
    // Each pass clears the names, so only the last enumeration is printed and no session repeats.
    // A waitMs of 250 gives passes at 0, 100 and 200; even 0 gives one.
    for (int waited = 0; waited <= waitMs; waited += 100) {
        names.clear();
        dp->EnumSessions(&wanted, 0, everySession, &names, DPENUMSESSIONS_AVAILABLE | DPENUMSESSIONS_ASYNC);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::string line = "SESSIONS " + std::to_string(names.size());
    for (const std::string& name : names) line += " " + name;
    say(line);
    dp->Release();
    return 0;
}

// The steps a lobby-launched game takes.
int lobbied(int runSeconds) {
    DirectPlayLobby* lobby = nullptr;
    directPlayLobbyCreate(&lobby);
    uint32_t size = 0;
    // With no buffer this call only asks for the size, so "too small" is the answer that lets the
    // launch go on. Not being lobbied is a normal outcome and exits with 0.
    int32_t code = lobby->GetConnectionSettings(0, nullptr, &size);
    if (code == DPERR_NOTLOBBIED) { say("NOTLOBBIED"); lobby->Release(); return 0; }
    if (code != DPERR_BUFFERTOOSMALL) { say("ERROR settings " + hex(code)); lobby->Release(); return 2; }
    // Rounds up to whole eight-byte elements, which also align the structure: 100 bytes need 13.
    std::vector<uint64_t> block((size + 7) / 8);
    code = lobby->GetConnectionSettings(0, block.data(), &size);
    if (failed(code)) { say("ERROR settings " + hex(code)); return 2; }
    auto* connection = reinterpret_cast<DPLCONNECTION*>(block.data());
    std::string address;
    if (connection->address) address = "yes";
    const char* player = connection->playerName->shortName ? connection->playerName->shortName : "unknown";
    say(std::string("SETTINGS ") + (connection->flags == DPLCONNECTION_CREATESESSION ? "host" : "join") +
        " session=" + connection->sessionDesc->sessionName + " player=" + player);
    connection->sessionDesc->flags = DPSESSION_MIGRATEHOST | DPSESSION_KEEPALIVE;
    connection->sessionDesc->maxPlayers = 10;
    // Connect is given no settings of its own, so the changed flags and player limit must be
    // stored before it is called.
    code = lobby->SetConnectionSettings(0, 0, connection);
    if (failed(code)) { say("ERROR set " + hex(code)); return 2; }
    DirectPlay* first = nullptr;
    code = lobby->Connect(0, &first);
    if (failed(code)) { say("ERROR connect " + hex(code)); return 2; }
    DirectPlay* dp = nullptr;
    // The queried pointer holds its own reference, so first can be released while dp stays usable.
    first->QueryInterface(&dp);
    first->Release();
    Event event;
    DPNAME name;
    std::string playerName = player;
    name.shortName = playerName.c_str();
    DPID id = 0;
    code = dp->CreatePlayer(&id, &name, &event, nullptr, 0, 0);
    lobby->Release();
    if (failed(code)) { say("ERROR player " + hex(code)); return 2; }
    runMember(dp, id, event, runSeconds, playerName.c_str());
    return 0;
}

} // namespace

// Each role checks argc before reading its arguments, so a command with too few falls through to
// the usage text.
int main(int argc, char** argv) {
    if (argc >= 4 && std::strcmp(argv[1], "host") == 0) return host(argv[2], argv[3], seconds(argc, argv, 4));
    if (argc >= 3 && std::strcmp(argv[1], "join") == 0) return join(argv[2], seconds(argc, argv, 3));
    if (argc >= 3 && std::strcmp(argv[1], "list") == 0) return list(std::atoi(argv[2]));
    if (argc >= 5 && std::strcmp(argv[1], "flood") == 0) return flood(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
    // Index 99 lies past any ordinary command line, so the duration comes from the environment or
    // the default.
    if (argc == 1 || std::strcmp(argv[1], "lobbied") == 0) return lobbied(seconds(argc, argv, 99));
    // Started by the lobby launcher with the game's options: show what came.
    if (std::strncmp(argv[1], "--", 2) == 0) {
        std::string words = "GAME OPTIONS";
        for (int i = 1; i < argc; ++i) words += std::string(" ") + argv[i];
        say(words);
        // An argument count of 0 keeps the launcher's options from being read as a duration.
        return lobbied(seconds(0, argv, 99));
    }
    std::fprintf(stderr, "usage: dp_peer host SESSION PLAYER [SECONDS] | join PLAYER [SECONDS] | list MS | flood PLAYER SECONDS RATE | (none)\n");
    // Differs from the 1 and 2 that the roles return on failure, so a test can tell a wrong
    // command line from a failed session.
    return 64;
}
