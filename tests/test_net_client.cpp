// The joining machine's side: the join, the world it builds from the server's
// terms, the moves it sends for its seats and the snapshots it takes.
#include <chrono>
#include <ctime>
#include <thread>

#include <gtest/gtest.h>

#include "WorldFixtures.h"

#include "AllegroHeadless.h"
#include "DirectPlayTestSupport.h"
#include "match/Match.h"
#include "match/MatchSettings.h"
#include "render/Renderer.h"

using namespace kickmere;
using kickmere::testing::Peer;
using kickmere::testing::knowsPlayer;

namespace {

bool giveUpAtOnce() { return true; }

using kickmere::testing::giveUpLate;

class Client : public ::testing::Test {
protected:
    void SetUp() override {
        startHeadlessAllegro();
        releaseAllKeys();
        kickmere::testing::useOwnDiscoveryPort();
        app = GUID::random();
        ASSERT_EQ(server.host(app, "Clients"), DP_OK);
        ASSERT_EQ(server.createPlayer("server"), DP_OK);
        ASSERT_EQ(client.join(app), DP_OK);
        ASSERT_EQ(client.createPlayer("client"), DP_OK);
        info.directPlay = client.dp;
        info.localPlayerId = client.id;
        info.receiveEvent = &client.event;
        info.isHost = 0;
        serverInfo.directPlay = server.dp;
        serverInfo.localPlayerId = server.id;
        serverChannel.bind(serverInfo);
        ASSERT_TRUE(knowsPlayer(server.dp, client.id));
        ASSERT_TRUE(knowsPlayer(client.dp, server.id));
    }
    void answer(const GameMessage& m) { ASSERT_EQ(serverChannel.sendTo(client.id, m), DP_OK); }
    // The client's match, set up after the server granted seats 8 and 9 of
    // the dialog's default match.
    void joinedMatch(MatchState& state) {
        answer(defaultAcceptance());
        state.installTickHook = [] {};
        ASSERT_EQ(setUpMatch(state, MatchSettings::dialogDefaults(), &info), Joined);
    }
    // A third machine in the session, with a game channel of its own.
    struct Member {
        Peer peer;
        ConnectionInfo info;
        GameChannel channel;
    };
    void addMember(Member& m, const char* name) {
        ASSERT_EQ(m.peer.join(app), DP_OK);
        ASSERT_EQ(m.peer.createPlayer(name), DP_OK);
        ASSERT_TRUE(knowsPlayer(client.dp, m.peer.id));
        m.info.directPlay = m.peer.dp;
        m.info.localPlayerId = m.peer.id;
        m.info.receiveEvent = &m.peer.event;
        m.channel.bind(m.info);
    }
    // Terms and seats no server of this match would give.
    static GameMessage forgedAcceptance() {
        JoinAccept forged;
        forged.terms = JoinTerms{9, 0, 9, 2, 5, 0, RoundFourGoals};
        forged.seats = {0, 1};
        return encodeJoinAccept(forged);
    }
    // Once what others sent has arrived, the server's answer, then the join.
    JoinResult joinAnsweredByTheServer(GameChannel& clientChannel, ClientExchange& exchange, JoinTerms& terms) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        answer(defaultAcceptance());
        clientChannel.bind(info);
        return joinMatch(clientChannel, exchange, &terms, giveUpLate);
    }
    // The server's answer to the first joiner of a match with the dialog's defaults.
    static GameMessage defaultAcceptance() {
        JoinAccept accept;
        accept.terms = JoinTerms{2, 2, 6, 2, 2, 1, Rectangular};
        accept.seats = {8, 9};
        return encodeJoinAccept(accept);
    }
    // The next move the server hears within 3 s, passing over requests and
    // notices (a joining client may have sent very many requests).
    GameMessage nextMove() {
        GameMessage buffer;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (std::chrono::steady_clock::now() < deadline) {
            const ReceiveStatus s = serverChannel.receive(buffer);
            if (s == Received && kindOf(buffer) == MOVE) return buffer;
            if (s == NoMessages) server.event.waitFor(5);
        }
        return {};
    }
    GUID app;
    Peer server, client;
    ConnectionInfo info, serverInfo;
    GameChannel serverChannel;
};

} // namespace

TEST_F(Client, BuildsItsWorldAsTheServerBuiltItsOwnAndDrivesItsSeatsWithItsDevices) {
    // Someone else's acceptance never reaches this machine; its own does.
    answer(defaultAcceptance());
    MatchState state;
    state.installTickHook = [] {};
    const MatchSettings settings = MatchSettings::dialogDefaults();
    ASSERT_EQ(setUpMatch(state, settings, &info), Joined);
    EXPECT_EQ(state.role, MatchRole::Client);
    EXPECT_EQ(state.client.ownSeats, (std::vector<int32_t>{8, 9}));
    EXPECT_EQ(state.client.server, server.id);
    EXPECT_EQ(state.parameters.remoteHumans, 2);
    EXPECT_EQ(state.world.freeSeats, 2);

    World servers = fixtures::defaultMatchWorld();
    servers.addPlayer();
    servers.addPlayer();
    ASSERT_EQ(state.world.playerCount(), servers.playerCount());
    for (int i = 0; i < servers.playerCount(); ++i) {
        EXPECT_EQ(state.world.players[i].side, servers.players[i].side) << i;
        EXPECT_EQ(state.world.players[i].x, servers.players[i].x) << i;
        EXPECT_EQ(state.world.players[i].y, servers.players[i].y) << i;
    }

    // Cursor keys drive the first seat, letter keys the second.
    key[KEY_UP] = TRUE;
    key[KEY_A] = TRUE;
    playFrame(state, settings);
    const GameMessage first = nextMove(), second = nextMove();
    EXPECT_EQ(first, (GameMessage{3333, 8, 0, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(second, (GameMessage{3333, 9, 0, 1, 0, 0, 0, 0, 0}));
    releaseAllKeys();

    // A later joiner's players: the snapshot names 12, the client adds two.
    servers.addPlayer();
    servers.addPlayer();
    servers.players[11].x = 42;
    servers.players[11].y = 43;
    serverChannel.send(encodeSnapshot(servers));
    for (int i = 0; i < 200 && state.world.playerCount() < 12; ++i) {
        playFrame(state, settings);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(state.world.playerCount(), 12);
    EXPECT_EQ(state.world.players[11].y, 43);
}

TEST_F(Client, TakesTheServersLimitsAndClockAndEndsWithTheServersResult) {
    LimitsMessage limits;
    limits.limits.minutes = 2;
    limits.playedSeconds = 30;
    answer(encodeMatchLimits(limits));
    answer(defaultAcceptance());
    MatchState state;
    state.installTickHook = [] {};
    state.options.limits.goals = 1; // this machine's own limits count for nothing here
    const MatchSettings settings = MatchSettings::dialogDefaults();
    tickCount = 1.0;
    setUpMatch(state, settings, &info);
    EXPECT_EQ(state.limits.minutes, 2);
    EXPECT_EQ(state.limits.goals, 0);
    playFrame(state, settings);
    EXPECT_EQ(state.overlay.secondsLeft, 90);

    // The server's clock moves on (it was paused, say): the client follows it.
    limits.playedSeconds = 100;
    serverChannel.sendTo(DPID_ALLPLAYERS, encodeMatchLimits(limits));
    for (int i = 0; i < 200 && state.overlay.secondsLeft != 20; ++i) {
        playFrame(state, settings);
        client.event.waitFor(5);
    }
    EXPECT_EQ(state.overlay.secondsLeft, 20);
    // A goal on the client's own copy decides nothing; the server's result does.
    serverChannel.sendTo(DPID_ALLPLAYERS, encodeMatchResult({4, 2}));
    for (int i = 0; i < 200 && !state.result.reached; ++i) {
        playFrame(state, settings);
        client.event.waitFor(5);
    }
    ASSERT_TRUE(state.result.reached);
    EXPECT_EQ(state.result.scored, (std::vector<int32_t>{4, 2}));
    state.result.since -= std::chrono::seconds(4);
    EXPECT_EQ(playFrame(state, settings), FrameQuit);
    finishMatch(state);
}

TEST_F(Client, SnapshotsFromAnyoneButTheServerArePassedOver) {
    ClientExchange exchange;
    exchange.server = server.id;
    World world = fixtures::defaultMatchWorld();
    std::vector<Controller> controllers = buildControllers(1, 2, 0, 6, world.field.goalCount);
    std::atomic<double> ticks{1.0};
    const FrameInput input;
    World forged = world;
    forged.players[0].x = 5;
    GameChannel clientChannel;
    clientChannel.bind(info);
    // A snapshot that comes from this machine itself is not the server's.
    GameMessage m = encodeSnapshot(forged);
    ASSERT_EQ(client.dp->Send(client.id, client.id, 0, m.data(), uint32_t(m.size() * 2)), DP_OK);
    runClientMoves(exchange, clientChannel, MoveScene{world, controllers, 40.0, ticks, input}, DeviceSides{1, 2, 0});
    EXPECT_NE(world.players[0].x, 5);
    serverChannel.send(m);
    for (int i = 0; i < 200 && world.players[0].x != 5; ++i) {
        runClientMoves(exchange, clientChannel, MoveScene{world, controllers, 40.0, ticks, input}, DeviceSides{1, 2, 0});
        client.event.waitFor(5);
    }
    EXPECT_EQ(world.players[0].x, 5);
}

TEST_F(Client, ARefusalOrGivingUpEndsTheJoinWithoutSeatsAndReturns) {
    GameChannel clientChannel;
    clientChannel.bind(info);
    ClientExchange exchange;
    JoinTerms terms;
    terms.minComputerPlayers = 77;
    EXPECT_EQ(joinMatch(clientChannel, exchange, &terms, giveUpAtOnce), Abandoned);
    answer(encodeJoinRefuse(JoinRefusal{REFUSED_NO_ROOM, 2, 2}));
    EXPECT_EQ(joinMatch(clientChannel, exchange, &terms, giveUpLate), Refused);
    EXPECT_EQ(exchange.refusal.reason, REFUSED_NO_ROOM);
    EXPECT_EQ(exchange.refusal.freeSeats, 2);
    EXPECT_EQ(exchange.refusal.seatsAsked, 2);
    EXPECT_TRUE(exchange.ownSeats.empty());
    EXPECT_EQ(exchange.server, 0u);
    EXPECT_EQ(terms.minComputerPlayers, 77);
    // The match built nothing from a join that came to nothing.
    MatchState state;
    answer(encodeJoinRefuse(JoinRefusal{REFUSED_NO_ROOM, 1, 2}));
    EXPECT_EQ(setUpMatch(state, MatchSettings::dialogDefaults(), &info), Refused);
    // The launcher learns why, through the connection it owns.
    EXPECT_EQ(info.joinRefusal.freeSeats, 1);
    EXPECT_EQ(info.joinRefusal.seatsAsked, 2);
    EXPECT_TRUE(state.world.players.empty());
}

TEST(ClientWithoutSession, AJoinWhoseRequestCannotBeSentEndsAtOnce) {
    ConnectionInfo none;
    GameChannel channel;
    channel.bind(none);
    ClientExchange exchange;
    JoinTerms terms;
    EXPECT_EQ(joinMatch(channel, exchange, &terms, giveUpLate), SendFailed);
}

TEST_F(Client, AJoinNobodyAnswersAsksAtMostTenTimesASecondAndSleepsBetween) {
    GameChannel clientChannel;
    clientChannel.bind(info);
    ClientExchange exchange;
    JoinTerms terms;
    timespec cpu0{}, cpu1{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu0);
    const auto wall0 = std::chrono::steady_clock::now();
    EXPECT_EQ(joinMatch(clientChannel, exchange, &terms, giveUpLate), Abandoned);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu1);
    const double cpu = double(cpu1.tv_sec - cpu0.tv_sec) + double(cpu1.tv_nsec - cpu0.tv_nsec) * 1e-9;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    int requests = 0;
    GameMessage buffer;
    int32_t wanted = 0;
    while (!drainEnds(serverChannel.receive(buffer)))
        if (readJoinRequest(buffer, &wanted)) ++requests;
    EXPECT_GE(requests, 2);
    EXPECT_LE(requests, int(wall * 10) + 1);
    EXPECT_LT(cpu, 0.05 * wall);
}

TEST_F(Client, OnlyTheSessionsHostAnswersAJoin) {
    // A third machine in the session cannot refuse this machine nor hand it terms.
    Member stranger;
    addMember(stranger, "stranger");
    GameChannel& strangerChannel = stranger.channel;
    ASSERT_EQ(strangerChannel.sendTo(client.id, encodeJoinRefuse()), DP_OK);
    ASSERT_EQ(strangerChannel.sendTo(client.id, forgedAcceptance()), DP_OK);
    GameChannel clientChannel;
    ClientExchange exchange;
    JoinTerms terms;
    ASSERT_EQ(joinAnsweredByTheServer(clientChannel, exchange, terms), Joined);
    EXPECT_EQ(exchange.server, server.id);
    EXPECT_EQ(exchange.ownSeats, (std::vector<int32_t>{8, 9}));
    EXPECT_EQ(terms.minComputerPlayers, 6);
}

namespace {
// Plays client frames until done() or the bound; sleeps a little between
// frames so that the session's thread can deliver.
template <typename Done>
int framesUntil(MatchState& state, const MatchSettings& settings, Done done, int bound = 400) {
    int frames = 0;
    for (; frames < bound && !done(); ++frames) {
        playFrame(state, settings);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return frames;
}
} // namespace

TEST_F(Client, EmptyMessagesDoNotHoldBackTheSnapshotsBehindThem) {
    MatchState state;
    joinedMatch(state);
    const MatchSettings settings = MatchSettings::dialogDefaults();
    // 3,000 empty messages, then a snapshot behind them on the same ordered path.
    World servers = state.world;
    servers.balls[0].x = 33;
    uint16_t none = 0;
    for (int i = 0; i < 3000; ++i) ASSERT_EQ(server.dp->Send(server.id, client.id, DPSEND_GUARANTEED, &none, 0), DP_OK);
    answer(encodeSnapshot(servers));
    // Once it has arrived (loopback takes far less than the second given),
    // count the frames it takes: at most 1,024 a frame, no stop at an empty one.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const int frames = framesUntil(state, settings, [&] { return state.world.balls[0].x == 33; });
    EXPECT_EQ(state.world.balls[0].x, 33);
    EXPECT_LE(frames, 4);
}

TEST_F(Client, WhenTheServerLeavesItsMatchTheClientServesItFromTheWorldItHolds) {
    MatchState state;
    joinedMatch(state);
    const MatchSettings settings = MatchSettings::dialogDefaults();
    // The server's last word on the match: a score, and room for a joiner.
    World servers = state.world;
    servers.goalTallies[1] = 4;
    servers.freeSeats = 4;
    servers.players[3].x = 77;
    answer(encodeSnapshot(servers));
    ASSERT_GT(framesUntil(state, settings, [&] { return state.world.goalTallies[1] == 4; }), -1);
    ASSERT_EQ(state.world.goalTallies[1], 4);
    ASSERT_EQ(serverChannel.announce(encodeLeavingMatch()), DP_OK);
    framesUntil(state, settings, [&] { return state.role == MatchRole::Server; });
    ASSERT_EQ(state.role, MatchRole::Server);
    EXPECT_EQ(state.world.goalTallies[1], 4);
    EXPECT_EQ(state.world.freeSeats, 4);
    // The computer players keep their kinds; the old server's humans are
    // chasers; this machine's seats take its cursor keys and letter keys.
    const std::vector<Controller> serversList = buildControllers(1, 2, 0, 6, 2);
    EXPECT_EQ(state.controllers[0].kind, Chaser);
    EXPECT_EQ(state.controllers[1].kind, Chaser);
    for (int i = 2; i < 8; ++i) EXPECT_EQ(state.controllers[i].kind, serversList[i].kind) << i;
    EXPECT_EQ(state.controllers[8].kind, Keys);
    EXPECT_EQ(state.controllers[8].forwardKey, KeyUp);
    EXPECT_EQ(state.controllers[9].forwardKey, KeyW);
    // The chat window will say who took over.
    bool noted = false;
    for (const ChatHeld& h : info.heldForChat.messages) noted = noted || h.tookOver == client.id;
    EXPECT_TRUE(noted);

    // A joiner's request is answered by the new server: 2 is less than 4.
    ASSERT_EQ(serverChannel.send(encodeJoinRequest(2)), DP_OK);
    JoinAccept granted;
    bool answered = false;
    for (int f = 0; f < 400 && !answered; ++f) {
        playFrame(state, settings);
        GameMessage buffer;
        DPID from = 0;
        while (!answered && !drainEnds(serverChannel.receive(buffer, &from)))
            answered = from == client.id && readJoinAccept(buffer, &granted);
        if (!answered) server.event.waitFor(2);
    }
    ASSERT_TRUE(answered);
    EXPECT_EQ(granted.seats, (std::vector<int32_t>{10, 11}));
    EXPECT_EQ(granted.terms.remoteHumans, 4);
    EXPECT_EQ(state.server.holderOf(10), server.id);
}

TEST_F(Client, ChatLinesAndNoticesThatArriveDuringTheMatchAreKeptInOrder) {
    MatchState state;
    joinedMatch(state);
    const MatchSettings settings = MatchSettings::dialogDefaults();
    const std::vector<uint8_t> first = {0, 0, 0, 0, 'o', 'n', 'e', 0}, second = {0, 0, 0, 0, 't', 'w', 'o', 0};
    ASSERT_EQ(server.dp->Send(server.id, client.id, DPSEND_GUARANTEED, first.data(), 8), DP_OK);
    answer(encodeSnapshot(state.world));
    ASSERT_EQ(server.dp->Send(server.id, client.id, DPSEND_GUARANTEED, second.data(), 8), DP_OK);
    Peer third;
    ASSERT_EQ(third.join(app), DP_OK);
    ASSERT_EQ(third.createPlayer("carol"), DP_OK);
    framesUntil(state, settings, [&] { return info.heldForChat.messages.size() >= 3; });
    ASSERT_EQ(info.heldForChat.messages.size(), 3u);
    EXPECT_EQ(info.heldForChat.messages[0].bytes, first);
    EXPECT_EQ(info.heldForChat.messages[0].from, server.id);
    EXPECT_EQ(info.heldForChat.messages[1].bytes, second);
    const ChatHeld& joined = info.heldForChat.messages[2];
    EXPECT_EQ(joined.from, DPID_SYSMSG);
    // The notice's name points into the kept copy.
    DPMSG_CREATEPLAYERORGROUP record;
    ASSERT_GE(joined.bytes.size(), sizeof record);
    std::memcpy(&record, joined.bytes.data(), sizeof record);
    EXPECT_EQ(record.type, DPSYS_CREATEPLAYERORGROUP);
    ASSERT_NE(record.name.shortName, nullptr);
    EXPECT_STREQ(record.name.shortName, "carol");
}

TEST_F(Client, AMemberThatSendsSnapshotsAndAnswersOfItsOwnCannotCaptureAJoiner) {
    // A member that plays server: its snapshots, limits, acceptance and
    // refusal all come before the real server's answer.
    Member rogue;
    addMember(rogue, "rogue");
    World fake(WorldPlan{8, 2, 1, Rectangular, 0});
    fake.goalTallies[1] = 9;
    for (const GameMessage& m : {encodeSnapshot(fake), encodeMatchLimits(LimitsMessage{MatchLimits{1, 1}, 0}),
                                 forgedAcceptance(), encodeJoinRefuse()}) {
        ASSERT_EQ(rogue.channel.send(m), DP_OK);
        ASSERT_EQ(rogue.channel.sendTo(client.id, m), DP_OK);
    }
    GameChannel clientChannel;
    ClientExchange exchange;
    JoinTerms terms;
    ASSERT_EQ(joinAnsweredByTheServer(clientChannel, exchange, terms), Joined);
    EXPECT_EQ(exchange.server, server.id);
    EXPECT_EQ(terms.minComputerPlayers, 6);
    EXPECT_FALSE(exchange.limitsFresh);
    // In the match, too, only the server's snapshots count.
    World world = fixtures::defaultMatchWorld();
    std::vector<Controller> controllers = buildControllers(1, 2, 0, 6, world.field.goalCount);
    coverEveryPlayer(controllers, world);
    std::atomic<double> ticks{1.0};
    const FrameInput input;
    ASSERT_EQ(rogue.channel.send(encodeSnapshot(fake)), DP_OK);
    World real = world;
    real.goalTallies[0] = 2;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(serverChannel.send(encodeSnapshot(real)), DP_OK);
    for (int i = 0; i < 200 && world.goalTallies[0] != 2; ++i) {
        runClientMoves(exchange, clientChannel, MoveScene{world, controllers, 40.0, ticks, input}, DeviceSides{1, 2, 0});
        client.event.waitFor(5);
    }
    EXPECT_EQ(world.goalTallies[0], 2);
    EXPECT_EQ(world.goalTallies[1], 0);
}

TEST_F(Client, OnceTheSessionsHostSaysItLeftTheMatchTheNextPlayerOfTheSessionAnswersTheJoin) {
    Member serving;
    addMember(serving, "serving");
    JoinAccept real;
    real.terms = JoinTerms{2, 4, 6, 0, 2, 1, Rectangular};
    real.seats = {8, 9};
    // Before the host says it left, the next player's answer counts for nothing.
    ASSERT_EQ(serving.channel.sendTo(client.id, encodeJoinAccept(real)), DP_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(serverChannel.sendTo(client.id, encodeLeavingMatch()), DP_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    real.terms.remoteHumans = 5;
    ASSERT_EQ(serving.channel.sendTo(client.id, encodeJoinAccept(real)), DP_OK);
    GameChannel clientChannel;
    clientChannel.bind(info);
    ClientExchange exchange;
    JoinTerms terms;
    ASSERT_EQ(joinMatch(clientChannel, exchange, &terms, giveUpLate), Joined);
    EXPECT_EQ(exchange.server, serving.peer.id);
    EXPECT_EQ(terms.remoteHumans, 5);
}

TEST_F(Client, TheNextServerIsTheLowestPlayerOfTheSessionStillInTheMatchNotTheLastHeard) {
    // The fixture's client (id 2) plays on without a word; a third machine
    // (id 3) is the client here.
    Member third;
    addMember(third, "third");
    ClientExchange exchange;
    exchange.server = server.id;
    exchange.ownSeats = {10, 11};
    World world = fixtures::defaultMatchWorld();
    std::vector<Controller> controllers = buildControllers(1, 2, 0, 6, world.field.goalCount);
    coverEveryPlayer(controllers, world);
    std::atomic<double> ticks{1.0};
    const FrameInput input;
    auto frames = [&](auto done) {
        for (int i = 0; i < 200 && !done(); ++i) {
            runClientMoves(exchange, third.channel, MoveScene{world, controllers, 40.0, ticks, input},
                           DeviceSides{1, 2, 0});
            third.peer.event.waitFor(5);
        }
    };
    ASSERT_EQ(serverChannel.announce(encodeLeavingMatch()), DP_OK);
    frames([&] { return exchange.server != server.id; });
    EXPECT_EQ(exchange.server, client.id);
    EXPECT_FALSE(exchange.takeOver);
    // Snapshots from the machine that sent the latest ones do not make it the server.
    World forged = world;
    forged.players[0].x = 5;
    Member rogue;
    addMember(rogue, "rogue");
    ASSERT_EQ(rogue.channel.send(encodeSnapshot(forged)), DP_OK);
    frames([] { return false; });
    EXPECT_NE(world.players[0].x, 5);
    // The next in line says it left too: this machine is next.
    GameChannel clientChannel;
    clientChannel.bind(info);
    ASSERT_EQ(clientChannel.announce(encodeLeavingMatch()), DP_OK);
    frames([&] { return exchange.takeOver; });
    EXPECT_TRUE(exchange.takeOver);
}

// At a rate the frames between two sends go merged into the next move sent,
// so that a kick made in one of them still reaches the server; a frame that
// sends carries that frame's move alone again.
TEST_F(Client, AtARateTheFramesBetweenSendsGoMergedAndNoKickIsLost) {
    ClientExchange exchange;
    exchange.server = server.id;
    World world = fixtures::defaultMatchWorld();
    const int32_t seat = world.addPlayer();
    std::vector<Controller> controllers = buildControllers(1, 2, 0, 6, world.field.goalCount);
    coverEveryPlayer(controllers, world);
    ASSERT_EQ(controllers[seat].kind, Remote);
    exchange.ownSeats = {seat};
    exchange.netRate = exchange.moves.rate = DEFAULT_NET_RATE;
    Player& p = world.players[seat];
    p.x = 100, p.y = 200, p.facing = p.heading = 90, p.speed = 0;
    p.heldBall = 0;
    std::atomic<double> ticks{1.0};
    GameChannel clientChannel;
    clientChannel.bind(info);
    FrameInput kickHeld;
    kickHeld.keys[Controller::keypadSet().kickKey] = true;
    const FrameInput nothing;
    auto frame = [&](const FrameInput& in, bool due) {
        exchange.moves.next = ExchangeClock::now() + (due ? -std::chrono::hours(1) : std::chrono::hours(1));
        runClientMoves(exchange, clientChannel, MoveScene{world, controllers, 40.0, ticks, in}, DeviceSides{1, 0, 0});
    };
    auto movesSent = [&] {
        std::vector<PlayerMove> sent;
        GameMessage buffer;
        for (int waited = 0; waited < 500; waited += 5) {
            DPID from = 0;
            int32_t s = 0;
            PlayerMove m;
            const ReceiveStatus status = serverChannel.receive(buffer, &from);
            if (status != SystemMessage && from == client.id && readMove(buffer, &s, &m) && s == seat) {
                sent.push_back(m);
                continue;
            }
            if (drainEnds(status)) {
                if (!sent.empty()) return sent;
                server.event.waitFor(5);
            }
        }
        return sent;
    };
    frame(kickHeld, false); // the kick, in a frame that sends nothing
    EXPECT_EQ(p.heldBall, NONE);
    frame(nothing, false);
    frame(nothing, true);
    std::vector<PlayerMove> sent = movesSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].kick, 1);
    frame(nothing, true);
    sent = movesSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].kick, 0);
}

// The host's match sends its snapshot every frame at the classic exchange,
// each what the world held then, and at a rate at most once a period,
// however fast its frames run.
TEST_F(Client, TheHostsSnapshotsFollowItsRate) {
    for (int32_t rate : {0, DEFAULT_NET_RATE}) {
        MatchState host;
        host.installTickHook = [] {};
        host.options.headless = true;
        host.options.netRate = rate;
        serverInfo.isHost = 1;
        ASSERT_EQ(setUpMatch(host, MatchSettings::dialogDefaults(), &serverInfo), Joined);
        ASSERT_EQ(host.role, MatchRole::Server);
        GameChannel clientChannel;
        clientChannel.bind(info);
        constexpr int FRAMES = 60;
        std::vector<GameMessage> expected;
        const auto start = std::chrono::steady_clock::now();
        for (int f = 0; f < FRAMES; ++f) {
            World before = host.world;
            expected.push_back(encodeSnapshot(before)); // the world's generator, copied with it
            tickCount = tickCount.load() + 0.25;
            ASSERT_FALSE(matchOver(playFrame(host, MatchSettings::dialogDefaults())));
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::vector<GameMessage> got;
        GameMessage buffer;
        for (int waited = 0; waited < 1000 && (rate != 0 || got.size() < expected.size()); waited += 5) {
            DPID from = 0;
            const ReceiveStatus status = clientChannel.receive(buffer, &from);
            if (status != SystemMessage && from == server.id && kindOf(buffer) == SNAPSHOT) got.push_back(buffer);
            if (drainEnds(status)) {
                if (rate != 0 && waited > 200) break;
                client.event.waitFor(5);
            }
        }
        if (rate == 0) {
            EXPECT_EQ(got, expected);
        } else {
            EXPECT_GE(got.size(), 1u);
            EXPECT_LE(double(got.size()), seconds * rate + 1) << got.size() << " in " << seconds << " s";
        }
        leaveMatch(host);
    }
}

// A joiner asks for timed snapshots only when the server told it a rate and
// it does not play at the classic exchange itself; otherwise it sends
// nothing new, and is served the classic snapshot.
TEST_F(Client, AJoinerAsksForTimedSnapshotsOnlyWhenTheServerToldARateAndItWantsThem) {
    struct Case {
        bool rateTold;
        bool asks;
        bool askExpected;
    };
    for (const Case c : {Case{true, true, true}, Case{true, false, false}, Case{false, true, false}}) {
        if (c.rateTold) answer(encodeNetRate(DEFAULT_NET_RATE));
        answer(defaultAcceptance());
        ClientExchange exchange;
        exchange.asksTimed = c.asks;
        GameChannel clientChannel;
        clientChannel.bind(info);
        JoinTerms terms;
        ASSERT_EQ(joinMatch(clientChannel, exchange, &terms, giveUpLate), Joined);
        bool asked = false;
        GameMessage buffer;
        for (int waited = 0; waited < 300; waited += 5) {
            DPID from = 0;
            const ReceiveStatus status = serverChannel.receive(buffer, &from);
            if (status != SystemMessage && from == client.id && readTimedSnapshotAsk(buffer)) asked = true;
            if (drainEnds(status)) server.event.waitFor(5);
        }
        EXPECT_EQ(asked, c.askExpected) << c.rateTold << c.asks;
    }
}
