#include "net/Exchange.h"

#include <algorithm>
#include <chrono>

namespace kickmere {

namespace {
// The wait is measured in ticks; should the tick counter ever stand still, the
// wall clock still ends it.
constexpr auto MOVE_WAIT_HARD_STOP = std::chrono::seconds(1);
constexpr int DRAIN_BATCH = 1024;

bool validSeat(const MoveScene& scene, int32_t seat) {
    return seat >= 0 && static_cast<size_t>(seat) < scene.world.players.size() &&
           static_cast<size_t>(seat) < scene.controllers.size();
}

PlayerMove decide(MoveScene& scene, size_t i, const Controller& controller, const PlayerMove* received) {
    World& w = scene.world;
    return decidePlayer(scene.motionScale, w.players[i], w.field, controller, w, scene.input, received);
}

double waitClock(const MoveScene& scene) { return scene.ticks.load() / scene.motionScale; }

bool allArrived(const std::vector<uint8_t>& flags) {
    return std::all_of(flags.begin(), flags.end(), [](uint8_t f) { return f != 0; });
}

void keepPendingSized(ServerExchange& s, size_t players) {
    if (s.pendingMoves.size() < players) {
        s.pendingMoves.resize(players);
        s.movePending.resize(players, 0);
    }
}

const Acceptance* acceptanceOf(const ServerExchange& s, DPID machine) {
    for (const Acceptance& a : s.acceptances)
        if (a.machine == machine) return &a;
    return nullptr;
}

bool answeredThisFrame(const ServerExchange& s, DPID machine) {
    return std::find(s.answeredThisFrame.begin(), s.answeredThisFrame.end(), machine) != s.answeredThisFrame.end();
}

// The limits go first, on the same guaranteed path, so that they are in hand
// when the acceptance arrives.
void sendAcceptance(const ServerExchange& s, GameChannel& channel, DPID to, const GameMessage& accept) {
    if (s.limits.limits.any()) channel.sendTo(to, encodeMatchLimits(s.limits));
    channel.sendTo(to, accept);
}

void grantSeats(ServerExchange& s, GameChannel& channel, MoveScene& scene, DPID from, int32_t wanted) {
    World& world = scene.world;
    s.terms.remoteHumans += wanted;
    world.freeSeats -= wanted;
    JoinAccept accept;
    accept.terms = s.terms;
    accept.terms.freeSeats = world.freeSeats;
    accept.terms.ballCount = world.ballCount();
    for (int32_t k = 0; k < wanted; ++k) {
        const int32_t seat = world.addPlayer();
        if (scene.controllers.size() <= static_cast<size_t>(seat))
            scene.controllers.resize(seat + 1, Controller::ofKind(Remote));
        scene.controllers[seat] = Controller::ofKind(Remote);
        s.holders.push_back({seat, from});
        accept.seats.push_back(seat);
    }
    keepPendingSized(s, world.players.size());
    s.acceptances.push_back({from, encodeJoinAccept(accept)});
    sendAcceptance(s, channel, from, s.acceptances.back().message);
}

void drainServer(ServerExchange& s, GameChannel& channel, MoveScene& scene) {
    GameMessage buffer;
    // A batch at a time, so that a machine sending faster than the server
    // reads cannot hold a frame past its wait limits; the rest waits its turn.
    for (int taken = 0; taken < DRAIN_BATCH; ++taken) {
        DPID from = 0;
        const ReceiveStatus status = channel.receive(buffer, &from);
        if (buffer.empty()) return;
        if (status == SystemMessage) {
            if (s.noticeHook) s.noticeHook(s.noticeContext, buffer);
            if (const DPID gone = departedPlayer(buffer)) handleDeparture(s, scene, gone);
            continue;
        }
        int32_t seat = 0, wanted = 0;
        PlayerMove move;
        if (readMove(buffer, &seat, &move))
            handleMove(s, scene, from, seat, move);
        else if (readJoinRequest(buffer, &wanted))
            handleJoinRequest(s, channel, scene, from, wanted);
    }
}

void replayPendingMoves(ServerExchange& s, MoveScene& scene) {
    const size_t n = std::min(s.movePending.size(), scene.world.players.size());
    for (size_t seat = 0; seat < n; ++seat) {
        if (!s.movePending[seat]) continue;
        s.movePending[seat] = 0;
        if (seat >= scene.controllers.size() || scene.controllers[seat].kind != Remote) continue;
        const PlayerMove move = s.pendingMoves[seat];
        s.pendingMoves[seat] = PlayerMove();
        decide(scene, seat, scene.controllers[seat], &move);
    }
}

// The device a client's seat takes: keypad, then keyboard, then mouse, each once.
bool pickDevice(const DeviceSides& sides, int* counter, Controller* out) {
    if (sides.keypad != 0 && *counter < 1) {
        *counter = 1;
        *out = Controller::keypadSet();
        return true;
    }
    if (sides.keyboard != 0 && *counter < 2) {
        *counter = 2;
        *out = Controller::keyboardSet();
        return true;
    }
    if (sides.mouse != 0 && *counter < 3) {
        *counter = 3;
        *out = Controller::ofKind(Mouse);
        return true;
    }
    return false;
}
} // namespace

DPID ServerExchange::holderOf(int32_t seat) const {
    for (const SeatHolder& h : holders)
        if (h.seat == seat) return h.machine;
    return 0;
}

PlayerMove mergeMoves(const PlayerMove& a, const PlayerMove& b) {
    auto either = [](double x, double y) { return (x != 0 || y != 0) ? 1.0 : 0.0; };
    PlayerMove m;
    m.turnLeft = either(a.turnLeft, b.turnLeft);
    m.turnRight = either(a.turnRight, b.turnRight);
    m.strafeLeft = either(a.strafeLeft, b.strafeLeft);
    m.strafeRight = either(a.strafeRight, b.strafeRight);
    m.forward = either(a.forward, b.forward);
    m.backward = either(a.backward, b.backward);
    m.kick = either(a.kick, b.kick);
    return m;
}

JoinResult joinMatch(GameChannel& channel, ClientExchange& client, JoinTerms* terms, GiveUpAsked giveUp) {
    const GameMessage request = encodeJoinRequest(SEATS_PER_JOIN);
    if (failed(channel.send(request))) return SendFailed;
    GameMessage buffer;
    for (uint64_t polls = 1;; ++polls) {
        if (polls % JOIN_RESEND_POLLS == 0 && failed(channel.send(request))) return SendFailed;
        if (giveUp()) return Abandoned;
        DPID from = 0;
        const ReceiveStatus status = channel.receive(buffer, &from);
        if (status == SystemMessage) continue;
        // Only the machine that owns the match answers a join: another
        // member's acceptance or refusal is passed over.
        if (from == 0 || from != channel.sessionHost()) continue;
        if (readMatchLimits(buffer, &client.limits)) {
            client.limitsFresh = true;
            continue;
        }
        JoinAccept accept;
        if (readJoinAccept(buffer, &accept)) {
            *terms = accept.terms;
            client.ownSeats.insert(client.ownSeats.end(), accept.seats.begin(), accept.seats.end());
            client.server = from;
            return Joined;
        }
        if (kindOf(buffer) == JOIN_REFUSE) return Refused;
    }
}

int32_t broadcastSnapshot(GameChannel& channel, const World& world) {
    return channel.send(encodeSnapshot(world));
}

void handleJoinRequest(ServerExchange& s, GameChannel& channel, MoveScene scene, DPID from, int32_t wanted) {
    // A joining machine repeats its request many times a frame: answer it once.
    if (answeredThisFrame(s, from)) return;
    s.answeredThisFrame.push_back(from);
    if (const Acceptance* earlier = acceptanceOf(s, from)) {
        sendAcceptance(s, channel, from, earlier->message);
        return;
    }
    if (wanted < scene.world.freeSeats)
        grantSeats(s, channel, scene, from, wanted);
    else
        channel.sendTo(from, encodeJoinRefuse());
}

void handleMove(ServerExchange& s, MoveScene scene, DPID from, int32_t seat, const PlayerMove& move) {
    if (!validSeat(scene, seat) || from == 0 || s.holderOf(seat) != from) return;
    if (scene.controllers[seat].kind != Remote) return;
    keepPendingSized(s, scene.world.players.size());
    s.pendingMoves[seat] = s.movePending[seat] ? mergeMoves(s.pendingMoves[seat], move) : move;
    s.movePending[seat] = 1;
    if (static_cast<size_t>(seat) < s.moveArrived.size()) s.moveArrived[seat] = 1;
}

void handleDeparture(ServerExchange& s, MoveScene scene, DPID machine) {
    for (const SeatHolder& h : s.holders) {
        if (h.machine != machine) continue;
        if (validSeat(scene, h.seat)) scene.controllers[h.seat] = Controller::ofKind(Chaser);
        if (static_cast<size_t>(h.seat) < s.movePending.size()) s.movePending[h.seat] = 0;
        if (static_cast<size_t>(h.seat) < s.moveArrived.size()) s.moveArrived[h.seat] = 1;
    }
    s.holders.erase(std::remove_if(s.holders.begin(), s.holders.end(),
                                   [machine](const SeatHolder& h) { return h.machine == machine; }),
                    s.holders.end());
    s.acceptances.erase(std::remove_if(s.acceptances.begin(), s.acceptances.end(),
                                       [machine](const Acceptance& a) { return a.machine == machine; }),
                        s.acceptances.end());
}

void runServerMoves(ServerExchange& s, GameChannel& channel, MoveScene scene) {
    const double t0 = waitClock(scene);
    const auto hardStop = std::chrono::steady_clock::now() + MOVE_WAIT_HARD_STOP;
    const size_t players = scene.world.players.size();
    s.moveArrived.assign(players, 0);
    s.answeredThisFrame.clear();
    keepPendingSized(s, players);
    for (size_t i = 0; i < players; ++i) {
        const bool remote = i >= scene.controllers.size() || scene.controllers[i].kind == Remote;
        if (!remote) decide(scene, i, scene.controllers[i], nullptr);
        // A remote player that no machine holds has nobody to wait for.
        if (!remote || s.holderOf(static_cast<int32_t>(i)) == 0) s.moveArrived[i] = 1;
    }
    for (;;) {
        if (waitClock(scene) - t0 > MOVE_WAIT_LIMIT) break;
        drainServer(s, channel, scene);
        if (allArrived(s.moveArrived)) break;
        if (std::chrono::steady_clock::now() > hardStop) break;
    }
    replayPendingMoves(s, scene);
}

bool takeSnapshot(MoveScene scene, const GameMessage& message) {
    SnapshotView snapshot;
    if (!readSnapshot(message, &snapshot)) return false;
    // A machine that joined later added players on the server: add them here
    // too, so that positions land on the same players.
    World& world = scene.world;
    while (world.players.size() < snapshot.players && world.players.size() < scene.controllers.size())
        world.addPlayer();
    applySnapshot(world, snapshot);
    return true;
}

int32_t runClientMoves(ClientExchange& c, GameChannel& channel, MoveScene scene, DeviceSides sides) {
    int counter = 0;
    const size_t players = std::min(scene.world.players.size(), scene.controllers.size());
    for (size_t i = 0; i < players; ++i) {
        if (scene.controllers[i].kind != Remote) continue;
        for (int32_t seat : c.ownSeats) {
            if (seat != static_cast<int32_t>(i)) continue;
            Controller device;
            if (pickDevice(sides, &counter, &device)) c.lastMove = decide(scene, i, device, &c.lastMove);
            const int32_t code = channel.send(encodeMove(seat, c.lastMove));
            if (failed(code)) return code;
        }
    }
    GameMessage buffer;
    for (;;) {
        DPID from = 0;
        const ReceiveStatus status = channel.receive(buffer, &from);
        if (buffer.empty()) return DP_OK;
        if (status == SystemMessage || from != c.server) continue;
        if (kindOf(buffer) == SNAPSHOT)
            takeSnapshot(scene, buffer);
        else if (readMatchLimits(buffer, &c.limits))
            c.limitsFresh = true;
        else if (readMatchResult(buffer, &c.result))
            c.resultHeard = true;
    }
}

} // namespace kickmere
