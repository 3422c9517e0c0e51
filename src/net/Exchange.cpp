#include "net/Exchange.h"

#include <algorithm>
#include <utility>

#include "net/JoinSides.h"
#include "net/TimedSnapshot.h"

namespace kickmere {

namespace {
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

void setSeatKind(MoveScene& scene, int32_t seat, ControllerKind kind) {
    if (validSeat(scene, seat)) scene.controllers[seat] = Controller::ofKind(kind);
}

// Makes the controller list reach a seat that is about to be added.
void coverSeat(MoveScene& scene, int32_t seat) {
    if (scene.controllers.size() <= static_cast<size_t>(seat))
        scene.controllers.resize(seat + 1, Controller::ofKind(Remote));
}

void hearFrom(ServerExchange& s, DPID machine) {
    if (s.machineHeard(machine)) return;
    MachineHeard heard;
    heard.machine = machine;
    heard.lastMove = ExchangeClock::now();
    s.machines.push_back(heard);
}

// The limits go first, on the same guaranteed path, so that they are in hand
// when the acceptance arrives.
void sendAcceptance(const ServerExchange& s, GameChannel& channel, DPID to, const GameMessage& accept) {
    if (s.limits.limits.any()) channel.sendTo(to, encodeMatchLimits(s.limits));
    if (s.netRate > 0) channel.sendTo(to, encodeNetRate(s.netRate));
    channel.sendTo(to, accept);
}

void grantSeats(ServerExchange& s, GameChannel& channel, MoveScene& scene, DPID from, int32_t wanted) {
    World& world = scene.world;
    JoinAccept accept;
    const size_t chosenBefore = s.chosenSides.size();
    for (int32_t k = 0; k < wanted; ++k) {
        const int32_t seat = takeSeatFor(s, world, from, k);
        coverSeat(scene, seat);
        scene.controllers[seat] = Controller::ofKind(Remote);
        s.holders.push_back({seat, from});
        accept.seats.push_back(seat);
    }
    world.freeSeats -= wanted;
    accept.terms = s.terms;
    accept.terms.freeSeats = world.freeSeats;
    accept.terms.ballCount = world.ballCount();
    hearFrom(s, from);
    keepPendingSized(s, world.players.size());
    s.acceptances.push_back({from, encodeJoinAccept(accept)});
    // Every machine builds these seats' players on the sides chosen for them.
    if (s.chosenSides.size() > chosenBefore) channel.announce(encodeSeatSides(s.chosenSides));
    sendAcceptance(s, channel, from, s.acceptances.back().message);
}

// Seats that a silent machine holds may soon be free: its departure would
// give them back, where its next move would keep them.
size_t seatsOfSilentMachines(const ServerExchange& s) {
    size_t n = 0;
    for (const SeatHolder& h : s.holders)
        for (const MachineHeard& m : s.machines)
            if (m.machine == h.machine && m.silent) ++n;
    return n;
}

// The seats of a machine that fell silent play as chasers; those of one that
// is heard again go back to it.
void setSilent(ServerExchange& s, MoveScene& scene, MachineHeard& machine, bool silent) {
    machine.silent = silent;
    for (const SeatHolder& h : s.holders)
        if (h.machine == machine.machine) setSeatKind(scene, h.seat, silent ? Chaser : Remote);
}

void noticeSilentMachines(ServerExchange& s, MoveScene& scene, ExchangeClock::time_point now) {
    for (MachineHeard& m : s.machines)
        if (!m.silent && now - m.lastMove > SILENT_MACHINE_TIME) setSilent(s, scene, m, true);
}

// The machines whose seats still lack their moves when a wait ends are not
// waited for again until a move of theirs arrives.
void markWaitedOut(ServerExchange& s) {
    for (const SeatHolder& h : s.holders) {
        if (static_cast<size_t>(h.seat) >= s.moveArrived.size() || s.moveArrived[h.seat]) continue;
        if (MachineHeard* m = s.machineHeard(h.machine)) m->waitedOut = true;
    }
}

bool waitedFor(ServerExchange& s, DPID holder) {
    if (holder == 0) return false;
    const MachineHeard* m = s.machineHeard(holder);
    return !m || (!m->waitedOut && !m->silent);
}

// Returns how many messages it took (DRAIN_BATCH: more may be waiting).
int drainServer(ServerExchange& s, GameChannel& channel, MoveScene& scene) {
    GameMessage buffer;
    for (int taken = 0; taken < DRAIN_BATCH; ++taken) {
        DPID from = 0;
        const ReceiveStatus status = channel.receive(buffer, &from);
        if (drainEnds(status)) return taken;
        handleServerMessage(s, channel, scene, status, from, buffer);
    }
    return DRAIN_BATCH;
}

// The device a client's seat takes: keypad, then keyboard, then mouse, each once.
bool pickDevice(const DeviceSides& sides, int* counter, Controller* out) {
    if (sides.keypad != 0 && *counter < 1) {
        *counter = 1;
        *out = sides.keys.keypad();
        return true;
    }
    if (sides.keyboard != 0 && *counter < 2) {
        *counter = 2;
        *out = sides.keys.keyboard();
        return true;
    }
    if (sides.mouse != 0 && *counter < 3) {
        *counter = 3;
        *out = Controller::ofKind(Mouse);
        return true;
    }
    if (sides.gamepad != 0 && *counter < 4) {
        *counter = 4;
        *out = Controller::ofKind(Gamepad);
        return true;
    }
    return false;
}

// Guaranteed, just before each join request; a server that does not know
// the kind passes it over and seats the machine as it always did.
int32_t askSides(GameChannel& channel, const ClientExchange& c) {
    return c.wantedSides.empty() ? DP_OK : channel.announce(encodeSideRequest(c.wantedSides));
}

bool hasLeft(const ClientExchange& c, DPID machine) {
    return std::find(c.leftMatch.begin(), c.leftMatch.end(), machine) != c.leftMatch.end();
}

bool ownsSeat(const ClientExchange& c, int32_t seat) {
    return std::find(c.ownSeats.begin(), c.ownSeats.end(), seat) != c.ownSeats.end();
}

// Another machine's move, heard because moves go to everyone: it tells who
// else is in the match, and which seats are theirs.
void noteOtherMove(ClientExchange& c, DPID from, int32_t seat) {
    if (seat < c.firstAddedSeat || ownsSeat(c, seat) || hasLeft(c, from)) return;
    for (const SeatHolder& h : c.otherSeats)
        if (h.seat == seat) return;
    c.otherSeats.push_back({seat, from});
}

void forgetMachine(ClientExchange& c, DPID machine) {
    if (!hasLeft(c, machine)) c.leftMatch.push_back(machine);
    c.otherSeats.erase(std::remove_if(c.otherSeats.begin(), c.otherSeats.end(),
                                      [machine](const SeatHolder& h) { return h.machine == machine; }),
                       c.otherSeats.end());
}

// The server left: the lowest id still in the match serves it from now on.
void serverLeft(ClientExchange& c, GameChannel& channel) {
    forgetMachine(c, c.server);
    const DPID next = servingMachine(c, channel, true);
    // A session that names nobody has left this machine alone in the match.
    if (next == 0 || next == channel.localPlayer()) {
        c.takeOver = true;
        return;
    }
    c.server = next;
    channel.noteTakeOver(next);
}

// The old server's set-up, as its terms tell it: its humans on sides 1, 2
// and 3 in turn (the dialog's own order), then the computer rounds. Its
// humans' seats are chasers now.
std::vector<Controller> controllersFromTerms(const JoinTerms& terms, int32_t sideCount) {
    if (sideCount < 1) sideCount = 1;
    auto sideOf = [&](int32_t human) { return terms.hostHumans > human ? human % sideCount + 1 : 0; };
    std::vector<Controller> list =
        buildControllers(sideOf(0), sideOf(1), sideOf(2), terms.minComputerPlayers, sideCount, KeyBindings(), sideOf(3));
    for (Controller& c : list)
        if (c.kind == Keys || c.kind == Mouse || c.kind == Gamepad) c = Controller::ofKind(Chaser);
    return list;
}
int32_t seatsHeldBy(const ServerExchange& s, DPID machine) {
    int32_t n = 0;
    for (const SeatHolder& h : s.holders) n += h.machine == machine;
    return n;
}

// A bucket per machine, filled at the rate its seats allow: a move that
// finds it empty is clipped. The classic exchange has no rate to hold to.
bool moveWithinRate(const ServerExchange& s, MachineHeard& m, ExchangeClock::time_point now) {
    if (s.netRate <= 0) return true;
    const double seats = std::max<int32_t>(seatsHeldBy(s, m.machine), 1);
    const double capacity = MOVE_BURST_PERIODS * seats;
    const double elapsed = std::chrono::duration<double>(now - m.tokensAt).count();
    const bool first = m.tokensAt == ExchangeClock::time_point{};
    const double refill = std::max(elapsed, 0.0) * s.netRate * MOVE_RATE_SLACK * seats;
    m.moveTokens = first ? capacity : std::min(capacity, m.moveTokens + refill);
    m.tokensAt = now;
    if (m.moveTokens < 1) return false;
    m.moveTokens -= 1;
    return true;
}

// The checks every move passes: the seat exists and is the sender's, and
// the sender keeps to its rate. The sender is heard either way; *heard is
// what the server knows of it, when anything.
bool admitMove(ServerExchange& s, MoveScene& scene, DPID from, int32_t seat, MachineHeard** heard) {
    *heard = nullptr;
    if (!validSeat(scene, seat) || from == 0 || s.holderOf(seat) != from) return false;
    MachineHeard* m = s.machineHeard(from);
    if (!m) return true;
    *heard = m;
    m->lastMove = ExchangeClock::now();
    m->waitedOut = false;
    if (m->silent) setSilent(s, scene, *m, false);
    return moveWithinRate(s, *m, m->lastMove);
}

void keepMove(ServerExchange& s, MoveScene& scene, int32_t seat, const PlayerMove& move) {
    if (scene.controllers[seat].kind != Remote) return;
    keepPendingSized(s, scene.world.players.size());
    // At a rate the seat keeps its latest move; each frame once waited for
    // all it missed, merged, so that a frame decides each seat once.
    const bool merge = s.netRate <= 0 && s.movePending[seat];
    s.pendingMoves[seat] = merge ? mergeMoves(s.pendingMoves[seat], move) : move;
    s.movePending[seat] = 1;
    if (static_cast<size_t>(seat) < s.moveArrived.size()) s.moveArrived[seat] = 1;
}

// The number a seat's move is taken with: no newer than the last taken is
// none (an old move overtaken on the way), and one far ahead is clipped to
// what the rate allows since the last.
bool takeMoveNumber(ServerExchange& s, int32_t seat, uint32_t number, ExchangeClock::time_point now) {
    if (s.numbering.size() <= size_t(seat)) s.numbering.resize(size_t(seat) + 1);
    SeatNumbering& n = s.numbering[size_t(seat)];
    if (n.heard && number <= n.number) return false;
    if (n.heard) {
        const double seconds = std::chrono::duration<double>(now - n.at).count();
        const double allowed =
            double(n.number) + MOVE_NUMBER_SLACK + seconds * std::max(s.netRate, 1) * MOVE_RATE_SLACK;
        if (double(number) > allowed) number = uint32_t(std::min(allowed, double(UINT32_MAX)));
    }
    n = SeatNumbering{number, true, now};
    return true;
}

std::vector<SeatNumber> numbersOf(const ServerExchange& s, DPID machine) {
    std::vector<SeatNumber> seats;
    for (const SeatHolder& h : s.holders) {
        if (h.machine != machine) continue;
        const bool heard = size_t(h.seat) < s.numbering.size() && s.numbering[size_t(h.seat)].heard;
        seats.push_back({h.seat, heard ? s.numbering[size_t(h.seat)].number : 0});
    }
    return seats;
}

bool anyTimed(const ServerExchange& s) {
    return std::any_of(s.machines.begin(), s.machines.end(), [](const MachineHeard& m) { return m.timed; });
}

void markTimed(ServerExchange& s, DPID from) {
    if (MachineHeard* m = s.machineHeard(from)) m->timed = true;
}

void askForTimed(ClientExchange& c, GameChannel& channel) {
    if (!c.asksTimed || c.netRate <= 0 || c.server == 0 || c.askedOf == c.server) return;
    c.askedOf = c.server;
    channel.sendTo(c.server, encodeTimedSnapshotAsk());
}

// A machine that joined later added players on the server: add them here
// too, so that positions land on the same players.
void addServersPlayers(MoveScene& scene, size_t players) {
    World& world = scene.world;
    while (world.players.size() < players && world.players.size() < scene.controllers.size()) world.addPlayer();
}

// A timed snapshot from the server: the world grows as for the classic one,
// and the view keeps it for the next frame.
void takeTimed(ClientExchange& c, MoveScene& scene, const GameMessage& message) {
    TimedSnapshot t;
    if (!readTimedSnapshot(message, &t)) return;
    addServersPlayers(scene, t.players.size());
    c.serverFreeSeats = t.freeSeats;
    c.view.rate = c.netRate;
    takeTimedSnapshot(c.view, t, ExchangeClock::now());
    applySeatSides(c.seatSides, scene.world);
}
} // namespace

bool NetPacer::due(ExchangeClock::time_point now) {
    if (rate <= 0) return true;
    if (now < next) return false;
    const auto period = std::chrono::duration_cast<ExchangeClock::duration>(std::chrono::duration<double>(1.0 / rate));
    next += period;
    if (next <= now) next = now + period;
    return true;
}

DPID ServerExchange::holderOf(int32_t seat) const {
    for (const SeatHolder& h : holders)
        if (h.seat == seat) return h.machine;
    return 0;
}

MachineHeard* ServerExchange::machineHeard(DPID machine) {
    for (MachineHeard& m : machines)
        if (m.machine == machine) return &m;
    return nullptr;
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

DPID servingMachine(const ClientExchange& c, const GameChannel& channel, bool countSelf) {
    for (DPID player : channel.sessionPlayers()) {
        if (hasLeft(c, player) || (!countSelf && player == channel.localPlayer())) continue;
        return player;
    }
    return 0;
}

JoinResult joinMatch(GameChannel& channel, ClientExchange& client, JoinTerms* terms, GiveUpAsked giveUp) {
    const GameMessage request = encodeJoinRequest(client.seatsWanted);
    GameMessage buffer;
    auto nextRequest = ExchangeClock::now();
    const auto answerDue = nextRequest + JOIN_ANSWER_LIMIT;
    for (;;) {
        const auto now = ExchangeClock::now();
        if (now >= nextRequest) {
            if (failed(askSides(channel, client)) || failed(channel.send(request))) return SendFailed;
            nextRequest = now + JOIN_RESEND_INTERVAL;
        }
        if (giveUp()) return Abandoned;
        if (ExchangeClock::now() > answerDue) return Unanswered;
        DPID from = 0;
        const ReceiveStatus status = channel.receive(buffer, &from);
        if (drainEnds(status)) {
            // Nothing waiting: sleep until a message comes, the next request
            // is due, or it is time to look at the player again.
            const auto untilRequest =
                std::chrono::duration_cast<std::chrono::milliseconds>(nextRequest - ExchangeClock::now());
            channel.waitForMessage(std::clamp<int>(int(untilRequest.count()) + 1, 1, JOIN_LOOK_MS));
            continue;
        }
        if (!isGameMessageKind(kindOf(buffer)) || status == SystemMessage) {
            if (!buffer.empty()) channel.keepForChat(status, from, buffer);
            continue;
        }
        // A machine may say only for itself that it left the match: one that
        // did (the session's host in its chat window) no longer serves it.
        if (from != 0 && readLeavingMatch(buffer)) {
            forgetMachine(client, from);
            continue;
        }
        if (kindOf(buffer) == SNAPSHOT || kindOf(buffer) == MOVE) continue;
        // Only the machine the session says serves the match answers a join:
        // anyone else's acceptance, limits or refusal is passed over.
        if (from == 0 || from != servingMachine(client, channel, false)) continue;
        if (readMatchLimits(buffer, &client.limits)) {
            client.limitsFresh = true;
            continue;
        }
        if (readSeatSides(buffer, &client.seatSides)) continue;
        if (readNetRate(buffer, &client.netRate)) {
            client.moves.rate = client.netRate;
            continue;
        }
        JoinAccept accept;
        if (readJoinAccept(buffer, &accept)) {
            *terms = accept.terms;
            client.ownSeats.insert(client.ownSeats.end(), accept.seats.begin(), accept.seats.end());
            client.server = from;
            askForTimed(client, channel);
            return Joined;
        }
        if (readJoinRefuse(buffer, &client.refusal)) return Refused;
    }
}

bool matchHasRoomFor(uint32_t roomValue, int32_t seats) {
    if (!(roomValue & MATCH_ROOM_TOLD)) return true;
    return int32_t(roomValue & (MATCH_ROOM_TOLD - 1)) >= seats;
}

int32_t seatsOpenToJoin(const ServerExchange& s, const World& world) {
    return std::max<int32_t>(int32_t(s.freedSeats.size()), world.freeSeats - 1);
}

void tellMatchRoom(ServerExchange& s, GameChannel& channel, const World& world) {
    const int32_t open = std::clamp<int32_t>(seatsOpenToJoin(s, world), 0, MATCH_ROOM_TOLD - 1);
    const uint32_t room = MATCH_ROOM_TOLD | uint32_t(open);
    if (room == s.roomTold) return;
    s.roomTold = room;
    channel.tellSession(room);
}

int32_t broadcastSnapshot(GameChannel& channel, World& world) {
    return channel.send(encodeSnapshot(world));
}

int32_t sendSnapshots(ServerExchange& s, GameChannel& channel, World& world) {
    if (s.clockStart == ExchangeClock::time_point{}) s.clockStart = ExchangeClock::now();
    if (!anyTimed(s)) return broadcastSnapshot(channel, world);
    const GameMessage classic = encodeSnapshot(world);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(ExchangeClock::now() - s.clockStart);
    const uint32_t serverMs = uint32_t(ms.count());
    // A machine that has left since is no reason to end the match.
    for (DPID player : channel.sessionPlayers()) {
        if (player == channel.localPlayer()) continue;
        const MachineHeard* m = s.machineHeard(player);
        if (m && m->timed)
            channel.sendUnreliableTo(player, encodeTimedSnapshot(world, serverMs, numbersOf(s, player)));
        else
            channel.sendUnreliableTo(player, classic);
    }
    return DP_OK;
}

void handleServerMessage(ServerExchange& s, GameChannel& channel, MoveScene scene, ReceiveStatus status, DPID from,
                         const GameMessage& buffer) {
    if (status == SystemMessage) {
        if (s.noticeHook) s.noticeHook(s.noticeContext, buffer);
        if (const DPID gone = departedPlayer(buffer)) handleDeparture(s, scene, gone);
        if (sessionLostNotice(buffer)) s.sessionLost = true;
        channel.keepForChat(status, from, buffer);
        return;
    }
    int32_t seat = 0, wanted = 0;
    PlayerMove move;
    std::vector<int32_t> sides;
    uint32_t number = 0;
    if (readMove(buffer, &seat, &move))
        handleMove(s, scene, from, seat, move);
    else if (readNumberedMove(buffer, &seat, &move, &number))
        handleNumberedMove(s, scene, from, seat, move, number);
    else if (readTimedSnapshotAsk(buffer))
        markTimed(s, from);
    else if (readJoinRequest(buffer, &wanted))
        handleJoinRequest(s, channel, scene, from, wanted);
    else if (readSideRequest(buffer, &sides))
        noteSideWish(s, from, sides);
    else if (readLeavingMatch(buffer))
        handleDeparture(s, scene, from);
    else
        channel.keepForChat(status, from, buffer);
}

void handleClientMessage(ClientExchange& c, GameChannel& channel, MoveScene scene, ReceiveStatus status, DPID from,
                         const GameMessage& buffer) {
    if (status == SystemMessage) {
        const DPID gone = departedPlayer(buffer);
        if (gone != 0 && gone == c.server) serverLeft(c, channel);
        else if (gone != 0) forgetMachine(c, gone);
        if (sessionLostNotice(buffer)) c.sessionLost = true;
        channel.keepForChat(status, from, buffer);
        return;
    }
    int32_t seat = 0;
    PlayerMove move;
    uint32_t number = 0;
    if (isGameMessageKind(kindOf(buffer))) {
        if (from == c.server && kindOf(buffer) == TIMED_SNAPSHOT) {
            takeTimed(c, scene, buffer);
        } else if (from == c.server && kindOf(buffer) == SNAPSHOT) {
            // A server that sends the classic snapshot (one that took the
            // match over) is drawn from it, and asked once for timed ones.
            if (c.view.active()) c.view = ClientView();
            askForTimed(c, channel);
            SnapshotView view;
            if (readSnapshot(buffer, &view)) c.serverFreeSeats = view.freeSeats;
            takeSnapshot(scene, buffer);
            applySeatSides(c.seatSides, scene.world);
        } else if (from == c.server && readSeatSides(buffer, &c.seatSides)) {
            applySeatSides(c.seatSides, scene.world);
        } else if (from == c.server && readMatchLimits(buffer, &c.limits)) {
            c.limitsFresh = true;
        } else if (from == c.server && readMatchResult(buffer, &c.result)) {
            c.resultHeard = true;
        } else if (readLeavingMatch(buffer)) {
            if (from == c.server) serverLeft(c, channel);
            else forgetMachine(c, from);
        } else if (from != c.server &&
                   (readMove(buffer, &seat, &move) || readNumberedMove(buffer, &seat, &move, &number))) {
            noteOtherMove(c, from, seat);
        }
        return;
    }
    channel.keepForChat(status, from, buffer);
}

void handleJoinRequest(ServerExchange& s, GameChannel& channel, MoveScene scene, DPID from, int32_t wanted) {
    // A joining machine asks again until it is answered, and one that does not
    // pace itself may ask many times a frame: answer it once a frame.
    if (answeredThisFrame(s, from)) return;
    s.answeredThisFrame.push_back(from);
    if (const Acceptance* earlier = acceptanceOf(s, from)) {
        sendAcceptance(s, channel, from, earlier->message);
        return;
    }
    const size_t want = wanted > 0 ? size_t(wanted) : 0;
    // Departed seats are given back without the free-seat test, which stays
    // for new seats.
    if ((want > 0 && want <= s.freedSeats.size()) || wanted < scene.world.freeSeats)
        grantSeats(s, channel, scene, from, wanted);
    else if (want <= s.freedSeats.size() + seatsOfSilentMachines(s))
        return; // a silent machine's seats may soon be free; it asks again
    else
        channel.sendTo(from, encodeJoinRefuse(JoinRefusal{REFUSED_NO_ROOM, scene.world.freeSeats, wanted}));
}

void handleMove(ServerExchange& s, MoveScene scene, DPID from, int32_t seat, const PlayerMove& move) {
    MachineHeard* heard = nullptr;
    if (admitMove(s, scene, from, seat, &heard)) keepMove(s, scene, seat, move);
}

void handleNumberedMove(ServerExchange& s, MoveScene scene, DPID from, int32_t seat, const PlayerMove& move,
                        uint32_t number) {
    MachineHeard* heard = nullptr;
    if (!admitMove(s, scene, from, seat, &heard)) return;
    if (heard) heard->timed = true;
    if (takeMoveNumber(s, seat, number, ExchangeClock::now())) keepMove(s, scene, seat, move);
}

void handleDeparture(ServerExchange& s, MoveScene scene, DPID machine) {
    for (const SeatHolder& h : s.holders) {
        if (h.machine != machine) continue;
        setSeatKind(scene, h.seat, Chaser);
        if (static_cast<size_t>(h.seat) < s.movePending.size()) s.movePending[h.seat] = 0;
        if (static_cast<size_t>(h.seat) < s.moveArrived.size()) s.moveArrived[h.seat] = 1;
        s.freedSeats.push_back(h.seat);
        scene.world.freeSeats += 1;
    }
    s.holders.erase(std::remove_if(s.holders.begin(), s.holders.end(),
                                   [machine](const SeatHolder& h) { return h.machine == machine; }),
                    s.holders.end());
    s.acceptances.erase(std::remove_if(s.acceptances.begin(), s.acceptances.end(),
                                       [machine](const Acceptance& a) { return a.machine == machine; }),
                        s.acceptances.end());
    s.machines.erase(std::remove_if(s.machines.begin(), s.machines.end(),
                                    [machine](const MachineHeard& m) { return m.machine == machine; }),
                     s.machines.end());
}

void gatherServerMoves(ServerExchange& s, GameChannel& channel, MoveScene scene) {
    if (s.netRate > 0) {
        // Nobody is waited for: what has come is taken, and every seat
        // plays on with the latest move it has.
        noticeSilentMachines(s, scene, ExchangeClock::now());
        s.moveArrived.assign(scene.world.players.size(), 1);
        s.answeredThisFrame.clear();
        keepPendingSized(s, scene.world.players.size());
        drainServer(s, channel, scene);
        return;
    }
    const double t0 = waitClock(scene);
    const auto now = ExchangeClock::now();
    const auto wallStop = now + MOVE_WAIT_WALL_LIMIT;
    noticeSilentMachines(s, scene, now);
    const size_t players = scene.world.players.size();
    s.moveArrived.assign(players, 0);
    s.answeredThisFrame.clear();
    keepPendingSized(s, players);
    for (size_t i = 0; i < players; ++i) {
        const bool remote = i >= scene.controllers.size() || scene.controllers[i].kind == Remote;
        // Nobody to wait for: a local player, a remote player that no machine
        // holds, or one whose machine let a whole wait pass.
        if (!remote || !waitedFor(s, s.holderOf(static_cast<int32_t>(i)))) s.moveArrived[i] = 1;
    }
    auto lastTaken = now;
    for (;;) {
        if (waitClock(scene) - t0 > MOVE_WAIT_LIMIT) break;
        const int taken = drainServer(s, channel, scene);
        if (allArrived(s.moveArrived)) break;
        const auto looked = ExchangeClock::now();
        if (looked > wallStop) break;
        if (taken > 0) lastTaken = looked;
        // A move close behind is taken at once; one that is longer coming is
        // slept for until a message arrives, rather than spun for.
        if (taken == 0 && looked - lastTaken > MOVE_WAIT_SPIN) channel.waitForMessage(MOVE_WAIT_SLEEP_MS);
    }
    markWaitedOut(s);
}

void takeServerSeatMoves(ServerExchange& s, const std::vector<Controller>& controllers, size_t players,
                         std::vector<uint8_t>* deciding, std::vector<PlayerMove>* moves) {
    keepPendingSized(s, players);
    deciding->assign(players, 0);
    moves->assign(players, PlayerMove());
    const bool kept = s.netRate > 0; // a seat's latest move stands until the next
    for (size_t seat = 0; seat < players && seat < controllers.size(); ++seat) {
        const bool pending = s.movePending[seat] != 0;
        if (!kept) s.movePending[seat] = 0;
        if (controllers[seat].kind != Remote) {
            (*deciding)[seat] = 1;
            continue;
        }
        if (!pending) continue;
        (*deciding)[seat] = 1;
        (*moves)[seat] = s.pendingMoves[seat];
        if (!kept)
            s.pendingMoves[seat] = PlayerMove();
        else
            s.pendingMoves[seat].kick = 0; // its motion stands until the next move; its kick is taken once
    }
}

void runServerMoves(ServerExchange& s, GameChannel& channel, MoveScene scene) {
    gatherServerMoves(s, channel, scene);
    std::vector<uint8_t> deciding;
    std::vector<PlayerMove> moves;
    takeServerSeatMoves(s, scene.controllers, scene.world.players.size(), &deciding, &moves);
    decideSeats(scene.world, SeatMoves{scene.controllers, scene.input, &moves, &deciding}, scene.motionScale);
}

void coverEveryPlayer(std::vector<Controller>& controllers, const World& world) {
    const size_t wanted = world.players.size() + REMOTE_TAIL;
    if (controllers.size() < wanted) controllers.resize(wanted, Controller::ofKind(Remote));
}

bool takeSnapshot(MoveScene scene, const GameMessage& message) {
    SnapshotView snapshot;
    if (!readSnapshot(message, &snapshot)) return false;
    addServersPlayers(scene, snapshot.players);
    applySnapshot(scene.world, snapshot);
    return true;
}

int32_t runClientMoves(ClientExchange& c, GameChannel& channel, MoveScene scene, DeviceSides sides) {
    int counter = 0;
    // Every frame decides the seats; at a rate only some frames send them.
    const bool sending = c.moves.due(ExchangeClock::now());
    // With timed snapshots the world is the server's newest state with the
    // moves it has not seen replayed, and the moves sent are numbered.
    const bool timed = c.view.active();
    if (timed) rebaseWorld(c.view, scene.world, c.ownSeats);
    const size_t players = std::min(scene.world.players.size(), scene.controllers.size());
    c.unsentMoves.resize(c.ownSeats.size());
    c.unsentHeld.resize(c.ownSeats.size(), 0);
    // Kept only for a replay: the classic exchange makes none.
    std::vector<PlayerMove> frameMoves(timed ? c.ownSeats.size() : 0);
    for (size_t i = 0; i < players; ++i) {
        if (scene.controllers[i].kind != Remote) continue;
        for (size_t k = 0; k < c.ownSeats.size(); ++k) {
            const int32_t seat = c.ownSeats[k];
            if (seat != static_cast<int32_t>(i)) continue;
            Controller device;
            if (pickDevice(sides, &counter, &device)) c.lastMove = decide(scene, i, device, &c.lastMove);
            if (timed) frameMoves[k] = c.lastMove;
            PlayerMove& unsent = c.unsentMoves[k];
            unsent = c.unsentHeld[k] ? mergeMoves(unsent, c.lastMove) : c.lastMove;
            c.unsentHeld[k] = !sending;
            if (!sending) continue;
            const int32_t code =
                channel.send(timed ? encodeNumberedMove(seat, unsent, c.nextNumber) : encodeMove(seat, unsent));
            if (failed(code)) return code;
        }
    }
    if (timed) {
        // This frame's moves go with the send numbered now, or the next one.
        recordOwnFrame(c.view, c.nextNumber, scene.motionScale, std::move(frameMoves));
        if (sending) ++c.nextNumber;
    }
    GameMessage buffer;
    // A batch at a time, and an empty message is read past like any other.
    for (int taken = 0; taken < DRAIN_BATCH && !c.takeOver; ++taken) {
        DPID from = 0;
        const ReceiveStatus status = channel.receive(buffer, &from);
        if (drainEnds(status)) break;
        handleClientMessage(c, channel, scene, status, from, buffer);
    }
    return DP_OK;
}

void takeOverMatch(ServerExchange& s, ClientExchange& c, GameChannel& channel, MoveScene scene,
                   const JoinTerms& terms, DeviceSides sides) {
    World& world = scene.world;
    const DPID self = channel.localPlayer();
    std::vector<Controller>& controllers = scene.controllers;
    controllers = controllersFromTerms(terms, world.field.goalCount);
    coverEveryPlayer(controllers, world);
    s = ServerExchange();
    s.netRate = c.netRate; // the first host's rate holds for the match
    s.snapshots.rate = c.netRate;
    s.terms = terms;
    s.limits = c.limits; // the match keeps its seconds played up to date
    s.terms.remoteHumans = std::max<int32_t>(world.playerCount() - c.firstAddedSeat, 0);
    if (c.serverFreeSeats != NONE) world.freeSeats = c.serverFreeSeats;
    int counter = 0;
    for (int32_t seat = std::max(c.firstAddedSeat, 0); seat < world.playerCount(); ++seat) {
        Controller device;
        if (ownsSeat(c, seat)) {
            // A seat this machine has no device for was sent the last move
            // decided here; serving, the computer drives it instead.
            controllers[seat] = pickDevice(sides, &counter, &device) ? device : Controller::ofKind(Chaser);
            continue;
        }
        DPID holder = 0;
        for (const SeatHolder& h : c.otherSeats)
            if (h.seat == seat) holder = h.machine;
        if (holder != 0) {
            controllers[seat] = Controller::ofKind(Remote);
            s.holders.push_back({seat, holder});
            hearFrom(s, holder);
        } else {
            // Nobody drives it: the computer does, until a joiner takes it.
            controllers[seat] = Controller::ofKind(Chaser);
            s.freedSeats.push_back(seat);
        }
    }
    keepPendingSized(s, world.players.size());
    c.takeOver = false;
    c.server = self;
    channel.noteTakeOver(self);
}

} // namespace kickmere
