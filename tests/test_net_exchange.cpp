// The server's side of the join handshake and the move exchange, with real
// session objects on loopback standing in for the joining machines.
#include <gtest/gtest.h>

#include "WorldFixtures.h"

#include <algorithm>
#include <thread>

#include "AllegroHeadless.h"
#include "DirectPlayTestSupport.h"
#include "match/MatchSettings.h"
#include "net/Exchange.h"
#include "net/JoinSides.h"
#include "net/TimedSnapshot.h"

using namespace kickmere;
using kickmere::testing::Peer;
using kickmere::testing::knowsPlayer;

namespace {

struct Machine {
    Peer peer;
    ConnectionInfo info;
    GameChannel channel;
    void bindChannel() {
        info.directPlay = peer.dp;
        info.localPlayerId = peer.id;
        channel.bind(info);
    }
    // The next answer to a join request sent to this machine, passing over
    // everything else (other machines' requests reach every machine).
    GameMessage nextMessage(int ms = 2000) {
        GameMessage buffer;
        for (int waited = 0; waited <= ms; waited += 5) {
            DPID from = 0;
            const ReceiveStatus s = channel.receive(buffer, &from);
            const uint16_t kind = kindOf(buffer);
            if (s != SystemMessage && (kind == JOIN_ACCEPT || kind == JOIN_REFUSE)) return buffer;
            if (s == NoMessages) peer.event.waitFor(5);
        }
        return {};
    }
};

// Ticks run on their own thread, as Allegro's timer would run them.
struct Ticker {
    std::atomic<double> ticks{1.0};
    std::atomic<bool> running{true};
    std::thread thread;
    Ticker() : thread([this] {
        while (running) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
            ticks.store(ticks.load() + 1.0);
        }
    }) {}
    ~Ticker() {
        running = false;
        thread.join();
    }
};

class Exchange : public ::testing::Test {
protected:
    void SetUp() override {
        startHeadlessAllegro();
        releaseAllKeys();
        kickmere::testing::useOwnDiscoveryPort();
        app = GUID::random();
        ASSERT_EQ(server.peer.host(app, "Exchange"), DP_OK);
        ASSERT_EQ(server.peer.createPlayer("server"), DP_OK);
        server.bindChannel();
        world = fixtures::defaultMatchWorld();
        controllers = buildControllers(1, 2, 0, 6, world.field.goalCount);
        exchange.terms = JoinTerms{2, 0, 6, 4, 2, 1, Rectangular};
    }
    void join(Machine& m) {
        ASSERT_EQ(m.peer.join(app), DP_OK);
        ASSERT_EQ(m.peer.createPlayer("client"), DP_OK);
        m.bindChannel();
        ASSERT_TRUE(knowsPlayer(server.peer.dp, m.peer.id));
        ASSERT_TRUE(knowsPlayer(m.peer.dp, server.peer.id));
    }
    MoveScene scene() { return MoveScene{world, controllers, 40.0, ticker.ticks, input}; }
    // Server frames until this machine's message arrives (bounded).
    GameMessage frameUntilAnswer(Machine& m) {
        for (int frame = 0; frame < 200; ++frame) {
            runServerMoves(exchange, server.channel, scene());
            GameMessage answer = m.nextMessage(10);
            if (!answer.empty()) return answer;
        }
        return {};
    }
    FrameInput input; // nobody at this machine touches a key
    GUID app;
    Machine server;
    World world;
    std::vector<Controller> controllers;
    ServerExchange exchange;
    Ticker ticker;
};

PlayerMove forwardMove() {
    PlayerMove m;
    m.forward = 1;
    return m;
}

} // namespace

TEST(MatchRoom, ASessionIsFullOnlyWhenItsHostToldTooFewSeats) {
    EXPECT_TRUE(matchHasRoomFor(0, 2)); // told nothing: an older host, or a match that ended
    EXPECT_TRUE(matchHasRoomFor(2, 2)); // no TOLD mark: nothing told either
    EXPECT_TRUE(matchHasRoomFor(MATCH_ROOM_TOLD | 3, 2));
    EXPECT_TRUE(matchHasRoomFor(MATCH_ROOM_TOLD | 2, 2));
    EXPECT_FALSE(matchHasRoomFor(MATCH_ROOM_TOLD | 1, 2));
    EXPECT_FALSE(matchHasRoomFor(MATCH_ROOM_TOLD, 2));
}

TEST_F(Exchange, TheSessionsListingTellsTheRoomAJoinerWouldFind) {
    auto told = [this] {
        DPSESSIONDESC2 desc;
        EXPECT_EQ(server.peer.dp->GetSessionDesc(&desc), DP_OK);
        return desc.user[3];
    };
    // 4 free seats: a machine asking for 2 gets in (2 < 4), with room for 3.
    tellMatchRoom(exchange, server.channel, world);
    EXPECT_EQ(told(), MATCH_ROOM_TOLD | 3);
    Machine first;
    join(first);
    first.channel.send(encodeJoinRequest(2));
    ASSERT_EQ(kindOf(frameUntilAnswer(first)), JOIN_ACCEPT);
    tellMatchRoom(exchange, server.channel, world);
    EXPECT_EQ(told(), MATCH_ROOM_TOLD | 1);
    EXPECT_FALSE(matchHasRoomFor(told(), SEATS_PER_JOIN));
    // Its departure gives its two seats back to the next machine that asks.
    handleDeparture(exchange, scene(), first.peer.id);
    tellMatchRoom(exchange, server.channel, world);
    EXPECT_EQ(told(), MATCH_ROOM_TOLD | 3);
    EXPECT_EQ(seatsOpenToJoin(exchange, world), 3);
}

TEST_F(Exchange, FirstMachineGetsTwoSeatsAndTheSecondIsRefusedAloneRepeatsGetTheSameSeats) {
    Machine first, second;
    join(first);
    join(second);
    first.channel.send(encodeJoinRequest(2));
    const GameMessage accept = frameUntilAnswer(first);
    EXPECT_EQ(accept, (GameMessage{4444, 2, 2, 6, 2, 2, 1, 1, 8, 9}));
    EXPECT_EQ(world.playerCount(), 10);
    EXPECT_EQ(world.freeSeats, 2);
    EXPECT_EQ(controllers[8].kind, Remote);
    EXPECT_EQ(exchange.holderOf(8), first.peer.id);
    EXPECT_EQ(exchange.holderOf(9), first.peer.id);
    // The answer went to the machine that asked, and to nobody else.
    EXPECT_TRUE(second.nextMessage(200).empty());

    // 2 free seats are not fewer than the 2 asked for: refused, to that
    // machine only, saying so with both numbers.
    second.channel.send(encodeJoinRequest(2));
    EXPECT_EQ(frameUntilAnswer(second), (GameMessage{5555, REFUSED_NO_ROOM, 2, 2}));
    EXPECT_TRUE(first.nextMessage(200).empty());

    // Asking again brings the same acceptance, not new seats.
    first.channel.send(encodeJoinRequest(2));
    EXPECT_EQ(frameUntilAnswer(first), accept);
    EXPECT_EQ(world.playerCount(), 10);
    EXPECT_EQ(world.freeSeats, 2);
    EXPECT_EQ(exchange.terms.remoteHumans, 2);
}

TEST_F(Exchange, TheLimitsGoJustBeforeTheAcceptanceAndOnlyWhenTheMatchHasThem) {
    Machine first, second;
    join(first);
    join(second);
    // The limits, and after them the acceptance, each time the machine asks.
    exchange.limits.limits.goals = 3;
    exchange.limits.playedSeconds = 12;
    for (int ask = 0; ask < 2; ++ask) {
        first.channel.send(encodeJoinRequest(2));
        GameMessage got;
        for (int frame = 0; frame < 400 && kindOf(got) != MATCH_LIMITS; ++frame) {
            runServerMoves(exchange, server.channel, scene());
            if (first.channel.receive(got) == NoMessages) first.peer.event.waitFor(5);
        }
        EXPECT_EQ(got, (GameMessage{6666, 3, 0, 12})) << ask;
        EXPECT_EQ(kindOf(first.nextMessage()), JOIN_ACCEPT) << ask;
    }
    // A match without limits sends nothing of the kind.
    exchange.limits.limits = MatchLimits();
    second.channel.send(encodeJoinRequest(1));
    GameMessage buffer;
    bool sawLimits = false;
    bool accepted = false;
    for (int frame = 0; frame < 400 && !accepted; ++frame) {
        runServerMoves(exchange, server.channel, scene());
        while (second.channel.receive(buffer) != NoMessages) {
            sawLimits |= kindOf(buffer) == MATCH_LIMITS;
            accepted |= kindOf(buffer) == JOIN_ACCEPT;
        }
        second.peer.event.waitFor(5);
    }
    EXPECT_TRUE(accepted);
    EXPECT_FALSE(sawLimits);
}

TEST(JoinSeats, AJoiningMachineAsksForASeatForEachHumanTickedAndAtLeastOne) {
    struct Case {
        int32_t keypad, keyboard, mouse, seats;
    };
    const Case cases[] = {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 0, 2, 1}, {1, 2, 0, 2}, {1, 1, 1, 3}};
    for (const Case& c : cases) {
        MatchSettings s;
        s.keypadSide = c.keypad;
        s.keyboardSide = c.keyboard;
        s.mouseSide = c.mouse;
        EXPECT_EQ(s.seatsToAsk(), c.seats) << c.keypad << c.keyboard << c.mouse;
    }
    EXPECT_EQ(MatchSettings::dialogDefaults().seatsToAsk(), SEATS_PER_JOIN);
    // The gamepad's human is one as well.
    MatchSettings withGamepad;
    withGamepad.keypadSide = 1;
    withGamepad.gamepadSide = 2;
    EXPECT_EQ(withGamepad.seatsToAsk(), 2);
}

TEST_F(Exchange, EightOpenSeatsTakeThreeMachinesOfTwoAndTheLastSeatStaysOpenAsWithFour) {
    world.freeSeats = 8;
    Machine machines[4];
    int32_t seat = 8;
    for (int i = 0; i < 3; ++i) {
        join(machines[i]);
        machines[i].channel.send(encodeJoinRequest(2));
        const GameMessage accept = frameUntilAnswer(machines[i]);
        ASSERT_EQ(kindOf(accept), JOIN_ACCEPT) << "machine " << i;
        EXPECT_EQ(accept[4], 6 - 2 * i) << "the free seats it was told";
        EXPECT_EQ(accept[8], seat);
        EXPECT_EQ(accept[9], seat + 1);
        EXPECT_EQ(exchange.holderOf(seat), machines[i].peer.id);
        seat += 2;
    }
    EXPECT_EQ(world.playerCount(), 14);
    // 2 left: as a host with 4 seats refuses its second machine, this one
    // refuses a fourth that asks for 2, and takes one that asks for 1.
    join(machines[3]);
    machines[3].channel.send(encodeJoinRequest(2));
    EXPECT_EQ(frameUntilAnswer(machines[3]), (GameMessage{5555, REFUSED_NO_ROOM, 2, 2}));
    machines[3].channel.send(encodeJoinRequest(1));
    EXPECT_EQ(kindOf(frameUntilAnswer(machines[3])), JOIN_ACCEPT);
}

TEST_F(Exchange, MovesDriveOnlySeatsOfTheMachineThatHoldsThem) {
    Machine holder, stranger;
    join(holder);
    join(stranger);
    holder.channel.send(encodeJoinRequest(2));
    ASSERT_EQ(kindOf(frameUntilAnswer(holder)), JOIN_ACCEPT);
    const double startY8 = world.players[8].y;
    // The stranger tries seat 8, the server's own player 0 and a seat that does not exist.
    PlayerMove turn;
    turn.turnLeft = 1;
    for (int k = 0; k < 5; ++k) {
        stranger.channel.send(encodeMove(8, forwardMove()));
        stranger.channel.send(encodeMove(0, turn));
        stranger.channel.send(encodeMove(4000, forwardMove()));
        holder.channel.send(encodeMove(4000, forwardMove()));
    }
    for (int f = 0; f < 3; ++f) runServerMoves(exchange, server.channel, scene());
    EXPECT_EQ(world.players[8].y, startY8);
    EXPECT_EQ(world.playerCount(), 10);
    EXPECT_EQ(controllers[0].kind, Keys);
    // The holder's own moves do drive seat 8.
    for (int f = 0; f < 200 && world.players[8].y == startY8; ++f) {
        holder.channel.send(encodeMove(8, forwardMove()));
        holder.channel.send(encodeMove(9, PlayerMove()));
        runServerMoves(exchange, server.channel, scene());
        server.peer.event.waitFor(2);
    }
    EXPECT_NE(world.players[8].y, startY8);
}

TEST_F(Exchange, MovesArrivingBetweenFramesAreMergedIntoOneDecision) {
    Machine holder;
    join(holder);
    holder.channel.send(encodeJoinRequest(2));
    ASSERT_EQ(kindOf(frameUntilAnswer(holder)), JOIN_ACCEPT);
    world.players[8].x = 100;
    world.players[8].y = 200;
    world.players[8].facing = 90;
    world.players[8].speed = 0;
    PlayerMove kick, turn;
    kick.kick = 1;
    turn.turnRight = 1;
    // Three moves for seat 8 in one server frame: forward, a turn, a kick.
    holder.channel.send(encodeMove(8, forwardMove()));
    holder.channel.send(encodeMove(8, turn));
    holder.channel.send(encodeMove(8, kick));
    holder.channel.send(encodeMove(9, PlayerMove()));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    runServerMoves(exchange, server.channel, scene());
    // One turn of 300/s at motion scale 40, not three.
    EXPECT_NEAR(world.players[8].facing, 90 + 300.0 / 40, 1e-9);
    // One thrust's worth of speed: 100/40 per frame, less friction 50/40.
    EXPECT_NEAR(world.players[8].speed, 100.0 / 40 - 50.0 / 40, 1e-9);
}

TEST_F(Exchange, AFrameWaitsTwentyMillisecondsAtMostAndNotAgainForAMachineThatLetAWaitPass) {
    Machine holder;
    join(holder);
    holder.channel.send(encodeJoinRequest(2));
    ASSERT_EQ(kindOf(frameUntilAnswer(holder)), JOIN_ACCEPT);
    // At 5,000 frames per second the tick limit alone would be 0.15 x 3846 ticks.
    auto fastScene = [&] { return MoveScene{world, controllers, 3846.0, ticker.ticks, input}; };
    auto frameTime = [&] {
        const auto start = std::chrono::steady_clock::now();
        runServerMoves(exchange, server.channel, fastScene());
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    // The holder sends nothing: the first frame waits its 20 ms (with room
    // for a loaded machine), the frames after it do not wait at all.
    EXPECT_LT(frameTime(), 500.0);
    ASSERT_NE(exchange.machineHeard(holder.peer.id), nullptr);
    EXPECT_TRUE(exchange.machineHeard(holder.peer.id)->waitedOut);
    double later = 0;
    for (int f = 0; f < 20; ++f) later += frameTime();
    EXPECT_LT(later, 20 * 20.0);
    // A move brings the waiting back: it is in hand, so the frame does not wait.
    holder.channel.send(encodeMove(8, forwardMove()));
    holder.channel.send(encodeMove(9, PlayerMove()));
    for (int f = 0; f < 200 && exchange.machineHeard(holder.peer.id)->waitedOut; ++f) {
        runServerMoves(exchange, server.channel, fastScene());
        server.peer.event.waitFor(2);
    }
    EXPECT_FALSE(exchange.machineHeard(holder.peer.id)->waitedOut);
    EXPECT_EQ(controllers[8].kind, Remote);
}

TEST_F(Exchange, ASilentMachinesSeatsPlayAsChasersUntilItsNextMoveAndADepartureFreesThem) {
    Machine holder, later;
    join(holder);
    join(later);
    holder.channel.send(encodeJoinRequest(2));
    ASSERT_EQ(kindOf(frameUntilAnswer(holder)), JOIN_ACCEPT);
    // More than a second without a move: the computer drives seats 8 and 9.
    const auto silentFrom = std::chrono::steady_clock::now() + SILENT_MACHINE_TIME + std::chrono::milliseconds(100);
    while (std::chrono::steady_clock::now() < silentFrom) runServerMoves(exchange, server.channel, scene());
    runServerMoves(exchange, server.channel, scene());
    EXPECT_EQ(controllers[8].kind, Chaser);
    EXPECT_EQ(controllers[9].kind, Chaser);
    // A joiner meanwhile gets no answer: the silent machine's seats may free up.
    later.channel.send(encodeJoinRequest(2));
    for (int f = 0; f < 20; ++f) runServerMoves(exchange, server.channel, scene());
    EXPECT_TRUE(later.nextMessage(100).empty());
    // Its next move gives them back.
    for (int f = 0; f < 200 && controllers[8].kind != Remote; ++f) {
        holder.channel.send(encodeMove(8, PlayerMove()));
        runServerMoves(exchange, server.channel, scene());
        server.peer.event.waitFor(2);
    }
    EXPECT_EQ(controllers[8].kind, Remote);
    EXPECT_EQ(controllers[9].kind, Remote);
    // Heard again, it keeps its seats: the joiner is refused.
    later.channel.send(encodeJoinRequest(2));
    EXPECT_EQ(kindOf(frameUntilAnswer(later)), JOIN_REFUSE);

    // Its match ends: the seats are chasers for good, and free again.
    holder.channel.announce(encodeLeavingMatch());
    for (int f = 0; f < 200 && exchange.holderOf(8) != 0; ++f) {
        runServerMoves(exchange, server.channel, scene());
        server.peer.event.waitFor(2);
    }
    EXPECT_EQ(exchange.holderOf(8), 0u);
    EXPECT_EQ(controllers[8].kind, Chaser);
    EXPECT_EQ(world.freeSeats, 4);
    EXPECT_EQ(exchange.freedSeats, (std::vector<int32_t>{8, 9}));
    for (int f = 0; f < 20; ++f) runServerMoves(exchange, server.channel, scene());
    EXPECT_EQ(controllers[8].kind, Chaser); // no move of the holder gives them back now
}

TEST_F(Exchange, AMachineThatJoinsAfterADepartureGetsTheDepartedSeatsAndNewSeatsStayStrict) {
    Machine first, second, third;
    join(first);
    join(second);
    join(third);
    first.channel.send(encodeJoinRequest(2));
    ASSERT_EQ(kindOf(frameUntilAnswer(first)), JOIN_ACCEPT);
    world.goalTallies[0] = 3;
    first.peer.dp->Close();
    for (int f = 0; f < 2000 && exchange.holderOf(8) != 0; ++f) {
        runServerMoves(exchange, server.channel, scene());
        server.peer.event.waitFor(5);
    }
    ASSERT_EQ(exchange.holderOf(8), 0u);
    EXPECT_EQ(controllers[8].kind, Chaser);
    // The machine that comes back (as a new member) gets seats 8 and 9 again,
    // in the same world: no player is added.
    second.channel.send(encodeJoinRequest(2));
    EXPECT_EQ(frameUntilAnswer(second), (GameMessage{4444, 2, 2, 6, 2, 2, 1, 1, 8, 9}));
    EXPECT_EQ(world.playerCount(), 10);
    EXPECT_EQ(world.freeSeats, 2);
    EXPECT_EQ(controllers[8].kind, Remote);
    EXPECT_EQ(exchange.holderOf(9), second.peer.id);
    // New seats still need more free seats than they ask for: 2 is not less than 2.
    third.channel.send(encodeJoinRequest(2));
    EXPECT_EQ(kindOf(frameUntilAnswer(third)), JOIN_REFUSE);
    EXPECT_EQ(world.playerCount(), 10);
}

TEST_F(Exchange, WithoutJoinedMachinesTheServerNeverWaits) {
    // Remote entries of the controller list that no machine holds are not waited for.
    WorldPlan plan = fixtures::defaultMatchPlan();
    plan.playerCount = 7; // rounded up to 8
    plan.ballCount = 1;
    plan.shape = RoundFourGoals;
    World round(plan);
    std::vector<Controller> few = buildControllers(1, 0, 0, 6, round.field.goalCount);
    const double start = ticker.ticks.load();
    for (int f = 0; f < 50; ++f) runServerMoves(exchange, server.channel, MoveScene{round, few, 40.0, ticker.ticks, input});
    EXPECT_LT(ticker.ticks.load() - start, 6.0);
}

TEST(MergeMoves, AnActionInEitherMoveIsTakenOnce) {
    PlayerMove a, b;
    a.forward = 1;
    a.turnLeft = 1;
    b.kick = 1;
    b.turnLeft = 1;
    const PlayerMove m = mergeMoves(a, b);
    EXPECT_EQ(m.forward, 1);
    EXPECT_EQ(m.turnLeft, 1);
    EXPECT_EQ(m.kick, 1);
    EXPECT_EQ(m.backward, 0);
    EXPECT_EQ(m.turnRight, 0);
    EXPECT_EQ(m.strafeLeft, 0);
    EXPECT_EQ(m.strafeRight, 0);
}

TEST_F(Exchange, AJoinerAskingForSide2PlaysOnSide2OnEveryMachine) {
    Machine joiner;
    join(joiner);
    // The server runs its frames while the joiner asks, as a match would.
    std::atomic<bool> joined{false};
    std::thread frames([&] {
        for (int frame = 0; frame < 2000 && !joined; ++frame) {
            runServerMoves(exchange, server.channel, scene());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    ClientExchange client;
    client.wantedSides = {2};
    JoinTerms terms;
    const JoinResult result = joinMatch(joiner.channel, client, &terms, kickmere::testing::giveUpLate);
    joined = true;
    frames.join();
    ASSERT_EQ(result, Joined);
    ASSERT_EQ(client.ownSeats, (std::vector<int32_t>{8, 9}));
    // Its first seat on the side it asked for; the second, asked nothing for, as before.
    EXPECT_EQ(world.players[8].side, 1);
    EXPECT_EQ(world.players[9].side, 0);
    EXPECT_EQ(client.seatSides, (std::vector<SeatSide>{{8, 1}}));
    // The joiner's own copy of the world, built from the terms, agrees.
    World copy = fixtures::defaultMatchWorld();
    copy.addPlayer();
    copy.addPlayer();
    applySeatSides(client.seatSides, copy);
    EXPECT_EQ(copy.players[8].side, 1);
    EXPECT_EQ(copy.players[9].side, 0);
}

TEST(JoinSides, AFullSideSendsTheJoinerToTheNearestSideWithRoom) {
    ServerExchange s;
    World world = fixtures::defaultMatchWorld(); // four a side
    noteSideWish(s, 7, {2, 2, 2});
    EXPECT_EQ(takeSeatFor(s, world, 7, 0), 8);
    EXPECT_EQ(takeSeatFor(s, world, 7, 1), 9);
    EXPECT_EQ(world.players[8].side, 1);
    EXPECT_EQ(world.players[9].side, 1);
    // Six against four: side 2 is full until side 1 catches up.
    EXPECT_EQ(sideForNewSeat(s, world, 7, 2), 0);
    // A machine that asked nothing gets the first side, as before.
    EXPECT_EQ(sideForNewSeat(s, world, 8, 0), NONE);
    EXPECT_EQ(takeSeatFor(s, world, 8, 0), 10);
    EXPECT_EQ(world.players[10].side, 0);
    EXPECT_EQ(s.chosenSides, (std::vector<SeatSide>{{8, 1}, {9, 1}}));
    // A departed seat on the side asked for goes first.
    s.freedSeats = {10, 9};
    noteSideWish(s, 7, {2});
    EXPECT_EQ(takeSeatFor(s, world, 7, 0), 9);
    EXPECT_EQ(s.freedSeats, (std::vector<int32_t>{10}));
}

TEST(JoinSides, AChosenSideLastsThroughAResetWhereOtherSeatsTakeTheirPatterns) {
    World world = fixtures::defaultMatchWorld();
    world.addPlayer();
    world.addPlayer();
    World unchosen = world;
    unchosen.reset();
    applySeatSides({{9, 0}, {8, 1}}, world);
    world.reset();
    EXPECT_EQ(world.players[8].side, 1);
    EXPECT_EQ(world.players[9].side, 0);
    for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(world.players[i].side, unchosen.players[i].side) << i;
}

// A rate holds its messages to one a period whatever the frame rate; a late
// frame never makes two due at once; rate 0 is due every frame.
TEST(NetPacer, AtMostOneMessageAPeriodAtAnyFrameRate) {
    struct Case {
        int32_t rate;
        int frameMicros;
        int atLeast, atMost; // dues over one second of frames
    } cases[] = {
        {60, 1000, 59, 61},   // frames far faster than the rate
        {60, 10000, 50, 60},  // frames a little faster: every period that holds a frame
        {60, 40000, 25, 25},  // frames slower than the rate: one each, never two
        {0, 10000, 100, 100}, // the classic exchange
    };
    for (const Case& c : cases) {
        NetPacer pacer;
        pacer.rate = c.rate;
        const auto start = ExchangeClock::time_point() + std::chrono::hours(1);
        int dues = 0;
        for (int us = 0; us < 1000000; us += c.frameMicros) dues += pacer.due(start + std::chrono::microseconds(us));
        EXPECT_GE(dues, c.atLeast) << c.rate << " at " << c.frameMicros;
        EXPECT_LE(dues, c.atMost) << c.rate << " at " << c.frameMicros;
    }
}

// What a joiner hears before its acceptance: at the classic exchange the
// messages of old, at a rate the rate too, so that it sends its moves as often.
TEST_F(Exchange, AServerAtARateSaysItBeforeTheAcceptanceAndTheClassicOneSaysNothingNew) {
    for (int32_t rate : {0, 45}) {
        ServerExchange fresh;
        fresh.terms = exchange.terms;
        fresh.netRate = rate;
        exchange = fresh;
        world = fixtures::defaultMatchWorld();
        controllers = buildControllers(1, 2, 0, 6, world.field.goalCount);
        Machine holder;
        join(holder);
        holder.channel.send(encodeJoinRequest(2));
        std::vector<GameMessage> heard;
        for (int frame = 0; frame < 400 && (heard.empty() || kindOf(heard.back()) != JOIN_ACCEPT); ++frame) {
            runServerMoves(exchange, server.channel, scene());
            server.peer.event.waitFor(2); // a server at a rate waits for nothing itself
            GameMessage buffer;
            DPID from = 0;
            while (heard.empty() || kindOf(heard.back()) != JOIN_ACCEPT) {
                const ReceiveStatus status = holder.channel.receive(buffer, &from);
                if (drainEnds(status)) break;
                if (status != SystemMessage && from == server.peer.id) heard.push_back(buffer);
            }
        }
        ASSERT_FALSE(heard.empty()) << rate;
        EXPECT_EQ(kindOf(heard.back()), JOIN_ACCEPT) << rate;
        if (rate == 0) {
            EXPECT_EQ(heard.size(), 1u);
        } else {
            ASSERT_EQ(heard.size(), 2u);
            EXPECT_EQ(heard[0], (GameMessage{NET_RATE, 45}));
            int32_t read = 0;
            EXPECT_TRUE(readNetRate(heard[0], &read));
            EXPECT_EQ(read, 45);
        }
        handleDeparture(exchange, scene(), holder.peer.id);
    }
}

// At a rate the server waits for nobody, and a remote seat goes on with its
// latest move every frame until the next one comes: the client's disc runs
// exactly as the host's own disc runs with the same key held.
TEST_F(Exchange, AtARateASeatKeepsItsLatestMoveAndNobodyIsWaitedFor) {
    exchange.netRate = DEFAULT_NET_RATE;
    Machine holder;
    join(holder);
    holder.channel.send(encodeJoinRequest(2));
    ASSERT_EQ(kindOf(frameUntilAnswer(holder)), JOIN_ACCEPT);
    Player& seat = world.players[8];
    seat.x = 100, seat.y = 200, seat.facing = seat.heading = 90, seat.speed = 0;
    Player own = seat; // the host's own disc, the cursor keys' forward held
    World hosts = world;
    FrameInput held;
    held.keys[Controller::keypadSet().forwardKey] = true;
    holder.channel.send(encodeMove(8, forwardMove()));
    for (int f = 0; f < 200 && !exchange.movePending[8]; ++f) {
        runServerMoves(exchange, server.channel, scene());
        server.peer.event.waitFor(2);
        if (exchange.movePending[8]) break;
        seat.x = 100, seat.y = 200, seat.facing = seat.heading = 90, seat.speed = 0, seat.thrustTime = 0;
    }
    ASSERT_TRUE(exchange.movePending[8]);
    // The first frame with the move decided seat 8 once; twenty more frames
    // bring no move, and each decides it again with the one it has.
    for (int f = 0; f < 21; ++f)
        decidePlayer(40.0, own, hosts.field, Controller::keypadSet(), hosts, held, nullptr);
    for (int f = 0; f < 20; ++f) runServerMoves(exchange, server.channel, scene());
    EXPECT_DOUBLE_EQ(seat.x, own.x);
    EXPECT_DOUBLE_EQ(seat.y, own.y);
    EXPECT_DOUBLE_EQ(seat.speed, own.speed);
    EXPECT_GT(seat.speed, 0);
    // No frame waited for the moves that did not come.
    ASSERT_NE(exchange.machineHeard(holder.peer.id), nullptr);
    EXPECT_FALSE(exchange.machineHeard(holder.peer.id)->waitedOut);
}

// A machine that asked for timed snapshots gets them, with its own seats'
// numbers; one that did not ask gets the classic snapshot, as everyone does
// while nobody has asked.
TEST_F(Exchange, TimedSnapshotsGoOnlyToTheMachineThatAskedAndTheOthersKeepTheClassicOne) {
    exchange.netRate = exchange.snapshots.rate = DEFAULT_NET_RATE;
    Machine asker, classic;
    join(asker);
    join(classic);
    asker.channel.send(encodeJoinRequest(2));
    ASSERT_EQ(kindOf(frameUntilAnswer(asker)), JOIN_ACCEPT);
    // The first message from the server of one of these kinds (bounded); empty when none came.
    auto firstFromServer = [&](Machine& m, const std::vector<uint16_t>& kinds) {
        GameMessage buffer;
        for (int waited = 0; waited < 400; waited += 5) {
            DPID from = 0;
            const ReceiveStatus status = m.channel.receive(buffer, &from);
            if (status != SystemMessage && from == server.peer.id &&
                std::find(kinds.begin(), kinds.end(), kindOf(buffer)) != kinds.end())
                return buffer;
            if (drainEnds(status)) m.peer.event.waitFor(5);
        }
        return GameMessage();
    };
    auto snapshotKinds = [&](Machine& m) {
        const GameMessage first = firstFromServer(m, {SNAPSHOT, TIMED_SNAPSHOT});
        return first.empty() ? std::vector<uint16_t>() : std::vector<uint16_t>{kindOf(first)};
    };
    ASSERT_EQ(sendSnapshots(exchange, server.channel, world), DP_OK);
    EXPECT_EQ(snapshotKinds(asker), std::vector<uint16_t>{SNAPSHOT});
    EXPECT_EQ(snapshotKinds(classic), std::vector<uint16_t>{SNAPSHOT});
    asker.channel.sendTo(server.peer.id, encodeTimedSnapshotAsk());
    asker.channel.send(encodeNumberedMove(8, forwardMove(), 41));
    for (int f = 0; f < 200 && !(exchange.numbering.size() > 8 && exchange.numbering[8].heard); ++f) {
        runServerMoves(exchange, server.channel, scene());
        server.peer.event.waitFor(2);
    }
    ASSERT_TRUE(exchange.numbering.size() > 8 && exchange.numbering[8].heard);
    ASSERT_EQ(sendSnapshots(exchange, server.channel, world), DP_OK);
    const GameMessage timed = firstFromServer(asker, {TIMED_SNAPSHOT});
    TimedSnapshot t;
    ASSERT_TRUE(readTimedSnapshot(timed, &t));
    ASSERT_EQ(t.seats.size(), 2u);
    EXPECT_EQ(t.seats[0].seat, 8);
    EXPECT_EQ(t.seats[0].number, 41u);
    EXPECT_EQ(t.seats[1].number, 0u); // no numbered move for seat 9 yet
    EXPECT_EQ(t.players.size(), world.players.size());
    EXPECT_EQ(snapshotKinds(classic), std::vector<uint16_t>{SNAPSHOT});
}
