// What a client shows from timed snapshots: the others drawn between two of
// them, its own seats predicted and put back, and the server's limits on
// numbered moves. No session: the snapshots are built here and handed over
// at chosen times.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "WorldFixtures.h"

#include "net/ClientView.h"
#include "net/Exchange.h"
#include "net/TimedSnapshot.h"
#include "players/Step.h"

using namespace kickmere;

namespace {

constexpr double SCALE = 40.0;
const ViewClock::time_point START = ViewClock::time_point{} + std::chrono::hours(1);

ViewClock::time_point at(double ms) {
    return START + std::chrono::duration_cast<ViewClock::duration>(std::chrono::duration<double, std::milli>(ms));
}

TimedSnapshot readBack(const GameMessage& m) {
    TimedSnapshot t;
    EXPECT_TRUE(readTimedSnapshot(m, &t));
    return t;
}

PlayerMove forward() {
    PlayerMove m;
    m.forward = 1;
    return m;
}

// A world with one seat added for this machine, the seat standing still.
struct OwnSeatWorld {
    World world = fixtures::defaultMatchWorld();
    int32_t seat = world.addPlayer();
    OwnSeatWorld() {
        Player& p = world.players[size_t(seat)];
        p.x = 100, p.y = 200, p.facing = p.heading = 90, p.speed = 0;
    }
};

// One frame of the own seat under a move, as the server and the replay step it.
void stepOwn(World& w, int32_t seat, const PlayerMove& move) {
    const std::vector<Controller> remote(w.players.size(), Controller::ofKind(Remote));
    std::vector<uint8_t> deciding(w.players.size(), 0);
    std::vector<PlayerMove> received(w.players.size());
    deciding[size_t(seat)] = 1;
    received[size_t(seat)] = move;
    StepWatch watch;
    watch.booksGoals = false;
    stepWorld(w, SeatMoves{remote, FrameInput(), &received, &deciding}, SCALE, watch);
}

} // namespace

TEST(TimedSnapshot, CarriesSixteenthsOfAUnitTheTimeAndTheSeatsNumbersInAnExactLength) {
    OwnSeatWorld s;
    Player& p = s.world.players[size_t(s.seat)];
    p.x = 100.3125, p.y = 17.0625, p.facing = 271.5, p.speed = -12.5, p.holdTimer = -0.25, p.heldBall = 1;
    s.world.balls[0].x = 3.4375, s.world.balls[0].speed = 150.25, s.world.balls[0].heading = 45;
    s.world.goalTallies[1] = 3;
    const GameMessage m = encodeTimedSnapshot(s.world, 0x12345678u, {{s.seat, 77}, {400, 1}});
    ASSERT_EQ(m.size(), timedSnapshotLength(1, 9, 2, 2)); // the seat beyond the world is left out
    const TimedSnapshot t = readBack(m);
    EXPECT_EQ(t.serverMs, 0x12345678u);
    ASSERT_EQ(t.seats.size(), 1u);
    EXPECT_EQ(t.seats[0].seat, s.seat);
    EXPECT_EQ(t.seats[0].number, 77u);
    EXPECT_EQ(t.seats[0].heldBall, 1);
    EXPECT_DOUBLE_EQ(t.seats[0].speed, -12.5);
    EXPECT_DOUBLE_EQ(t.seats[0].holdTimer, -0.25);
    EXPECT_DOUBLE_EQ(t.players[size_t(s.seat)].x, 100.3125);
    EXPECT_DOUBLE_EQ(t.players[size_t(s.seat)].y, 17.0625);
    EXPECT_DOUBLE_EQ(t.players[size_t(s.seat)].facing, 271.5);
    EXPECT_DOUBLE_EQ(t.balls[0].x, 3.4375);
    EXPECT_DOUBLE_EQ(t.balls[0].speed, 150.25);
    EXPECT_EQ(t.tallies, (std::vector<int32_t>{0, 3}));
    // A word more or less, too many seats, or another kind: passed over.
    GameMessage longer = m, shorter = m, crowded = m;
    longer.push_back(0);
    shorter.pop_back();
    crowded[6] = MAX_TIMED_SEATS + 1;
    TimedSnapshot ignored;
    for (const GameMessage& bad : {longer, shorter, crowded, encodeSnapshot(s.world), GameMessage{TIMED_SNAPSHOT}})
        EXPECT_FALSE(readTimedSnapshot(bad, &ignored));
}

TEST(TimedSnapshot, ANumberedMoveIsTheMoveAndItsNumberInElevenWords) {
    PlayerMove move = forward();
    move.kick = 1;
    const GameMessage m = encodeNumberedMove(9, move, 0xABCD1234u);
    ASSERT_EQ(m.size(), NUMBERED_MOVE_WORDS);
    int32_t seat = 0;
    PlayerMove read;
    uint32_t number = 0;
    ASSERT_TRUE(readNumberedMove(m, &seat, &read, &number));
    EXPECT_EQ(seat, 9);
    EXPECT_EQ(number, 0xABCD1234u);
    EXPECT_EQ(read.forward, 1);
    EXPECT_EQ(read.kick, 1);
    GameMessage longer = m, shorter = m;
    longer.push_back(0);
    shorter.pop_back();
    EXPECT_FALSE(readNumberedMove(longer, &seat, &read, &number));
    EXPECT_FALSE(readNumberedMove(shorter, &seat, &read, &number));
    EXPECT_FALSE(readNumberedMove(encodeMove(9, move), &seat, &read, &number));
    // The ask: two words of its own kind, which older readers pass over.
    EXPECT_TRUE(readTimedSnapshotAsk(encodeTimedSnapshotAsk()));
    EXPECT_FALSE(readTimedSnapshotAsk(GameMessage{TIMED_SNAPSHOT_ASK}));
    EXPECT_TRUE(isGameMessageKind(TIMED_SNAPSHOT) && isGameMessageKind(NUMBERED_MOVE));
}

// A remote disc runs at an even speed; snapshots leave the server once a
// period and take 75 ms and a little jitter to arrive; one is lost and one
// comes after the next. Drawn every 4 ms, the disc moves forward in every
// frame, by no more than its speed allows: no freeze, no jump.
TEST(ClientView, ALostOrLateSnapshotNeitherFreezesNorMakesTheOthersJump) {
    World world = fixtures::defaultMatchWorld();
    ClientView view;
    view.rate = DEFAULT_NET_RATE;
    const double period = view.periodMs(), speed = 60.0; // units a second
    auto snapshotAt = [&](int k) {
        World server = world;
        server.players[3].x = 20 + speed * k * period / 1000.0;
        return readBack(encodeTimedSnapshot(server, uint32_t(std::lround(k * period)), {}));
    };
    const int LOST = 12, LATE = 20;
    auto arrival = [&](int k) { return k * period + 75.0 + (k % 3) * 1.5 + (k == LATE ? 2.2 * period : 0); };
    int next = 0;
    std::vector<int> waiting; // sent, not yet arrived
    double lastX = -1, largestStep = 0;
    int framesUnchanged = 0, longestUnchanged = 0;
    for (double now = 0; now < 900; now += 4) {
        while (next * period <= now) waiting.push_back(next++);
        std::sort(waiting.begin(), waiting.end(), [&](int a, int b) { return arrival(a) < arrival(b); });
        while (!waiting.empty() && arrival(waiting.front()) <= now) {
            const int k = waiting.front();
            if (k != LOST) takeTimedSnapshot(view, snapshotAt(k), at(arrival(k)));
            waiting.erase(waiting.begin());
        }
        if (!view.active()) continue;
        rebaseWorld(view, world, {});
        const double x = shownWorld(view, world, {}, at(now)).players[3].x;
        if (lastX >= 0 && now > 200) {
            EXPECT_GE(x, lastX - 1e-9) << "went back at " << now << " ms";
            largestStep = std::max(largestStep, x - lastX);
            framesUnchanged = x > lastX ? 0 : framesUnchanged + 1;
            longestUnchanged = std::max(longestUnchanged, framesUnchanged);
        }
        lastX = x;
    }
    EXPECT_EQ(longestUnchanged, 0);
    EXPECT_LT(largestStep, 2.0 * speed * 4 / 1000.0);
    EXPECT_GT(lastX, 60.0);
}

// Snapshots that stop coming: the motion goes on for a few periods and the
// picture then holds; a kick-off's jump is shown at one place or the other.
TEST(ClientView, WithoutNewSnapshotsTheOthersGoOnBrieflyThenHoldAndAJumpIsNotSlid) {
    std::vector<ViewPoint> points;
    const double period = 1000.0 / DEFAULT_NET_RATE;
    for (int k = 0; k < 3; ++k) points.push_back(ViewPoint{k * period, {{10.0 + k, 50, 0}}, {}});
    Pose pose;
    ASSERT_TRUE(poseAt(points, true, 0, 1.5 * period, period, &pose));
    EXPECT_DOUBLE_EQ(pose.x, 11.5);
    ASSERT_TRUE(poseAt(points, true, 0, 3 * period, period, &pose));
    EXPECT_DOUBLE_EQ(pose.x, 13.0);
    ASSERT_TRUE(poseAt(points, true, 0, 50 * period, period, &pose));
    EXPECT_DOUBLE_EQ(pose.x, 12.0 + EXTRAPOLATION_PERIODS);
    EXPECT_FALSE(poseAt(points, true, 1, period, period, &pose));
    points.push_back(ViewPoint{3 * period, {{200, 50, 0}}, {}});
    for (double ms = 2 * period; ms <= 3 * period; ms += period / 8) {
        ASSERT_TRUE(poseAt(points, true, 0, ms, period, &pose));
        EXPECT_TRUE(pose.x == 12.0 || pose.x == 200.0) << pose.x;
    }
}

// The snapshot includes the first six sends of the own seat's moves; the
// replay of the frames after them puts the seat where the prediction had it.
TEST(ClientView, ASnapshotPutsTheOwnSeatBackAndTheUnseenMovesAreReplayedOnIt) {
    OwnSeatWorld s;
    World server = s.world, client = s.world;
    ClientView view;
    const int FRAMES = 30, FRAMES_PER_SEND = 3, SEEN = 6;
    for (int f = 0; f < FRAMES; ++f) {
        const uint32_t number = uint32_t(f / FRAMES_PER_SEND + 1);
        stepOwn(client, s.seat, forward());
        recordOwnFrame(view, number, SCALE, {forward()});
        if (number <= SEEN) stepOwn(server, s.seat, forward());
    }
    const Player predicted = client.players[size_t(s.seat)];
    takeTimedSnapshot(view, readBack(encodeTimedSnapshot(server, 100, {{s.seat, SEEN}})), at(0));
    rebaseWorld(view, client, {s.seat});
    EXPECT_EQ(view.frames.size(), size_t(FRAMES - SEEN * FRAMES_PER_SEND));
    const Player& rebased = client.players[size_t(s.seat)];
    EXPECT_NEAR(rebased.x, predicted.x, 0.1);
    EXPECT_NEAR(rebased.y, predicted.y, 0.1);
    EXPECT_NEAR(rebased.speed, predicted.speed, 0.1);
    const Player& seen = server.players[size_t(s.seat)];
    EXPECT_GT(std::hypot(rebased.x - seen.x, rebased.y - seen.y), 1.0); // the replay moved it on
}

// Where the server has the own seat a little off, the picture follows over a
// few frames; more than the disc's radius off, it is taken at once.
TEST(ClientView, ASmallCorrectionIsSpreadOverFramesAndOneBeyondTheRadiusIsTakenAtOnce) {
    struct Case {
        double off;
        bool spread;
    };
    for (const Case c : {Case{3.0, true}, Case{PLAYER_RADIUS + 4.0, false}}) {
        OwnSeatWorld s;
        ClientView view;
        const double x0 = s.world.players[size_t(s.seat)].x;
        EXPECT_DOUBLE_EQ(shownWorld(view, s.world, {s.seat}, at(0)).players[size_t(s.seat)].x, x0);
        World server = s.world;
        server.players[size_t(s.seat)].x += c.off;
        takeTimedSnapshot(view, readBack(encodeTimedSnapshot(server, 100, {{s.seat, 1}})), at(1));
        rebaseWorld(view, s.world, {s.seat});
        ASSERT_DOUBLE_EQ(s.world.players[size_t(s.seat)].x, x0 + c.off);
        const double first = shownWorld(view, s.world, {s.seat}, at(2)).players[size_t(s.seat)].x;
        if (!c.spread) {
            EXPECT_DOUBLE_EQ(first, x0 + c.off);
            continue;
        }
        EXPECT_LT(first - x0, 0.2 * c.off);
        double shown = first;
        for (double ms = 10; ms <= 300; ms += 8) {
            const double x = shownWorld(view, s.world, {s.seat}, at(ms)).players[size_t(s.seat)].x;
            EXPECT_GE(x, shown - 1e-9);
            EXPECT_LT(x - shown, 0.5 * c.off);
            shown = x;
        }
        EXPECT_NEAR(shown, x0 + c.off, 0.01);
    }
}

// A ball at an own disc is drawn where the prediction has it, so that a
// touch moves it on the screen in that frame; a ball away from the own discs
// is drawn where the snapshots put it.
TEST(ClientView, ABallAtAnOwnDiscIsDrawnAsPredictedAndOneFarAwayAsTheSnapshotsSay) {
    OwnSeatWorld s;
    World& w = s.world;
    const Player& own = w.players[size_t(s.seat)];
    w.balls[0].x = own.x + own.radius + w.ballRadius - 1, w.balls[0].y = own.y;
    w.balls[1].x = 250, w.balls[1].y = 500;
    ClientView view;
    view.rate = DEFAULT_NET_RATE;
    for (int k = 0; k < 3; ++k)
        takeTimedSnapshot(view, readBack(encodeTimedSnapshot(w, uint32_t(k * 17), {{s.seat, 1}})), at(k * 17));
    rebaseWorld(view, w, {s.seat});
    World predicted = w;
    predicted.balls[0].x += 6; // the own disc's touch, this frame
    predicted.balls[1].x += 6; // where physics alone would take it
    for (double ms = 60; ms < 400; ms += 8) shownWorld(view, predicted, {s.seat}, at(ms));
    const World& shown = shownWorld(view, predicted, {s.seat}, at(400));
    EXPECT_DOUBLE_EQ(shown.balls[0].x, predicted.balls[0].x);
    EXPECT_DOUBLE_EQ(shown.balls[1].x, w.balls[1].x);
}

namespace {
struct RatedServer {
    World world = fixtures::defaultMatchWorld();
    std::vector<Controller> controllers;
    ServerExchange server;
    std::atomic<double> ticks{1.0};
    FrameInput input;
    static constexpr DPID HOLDER = 77;
    RatedServer(int32_t rate) {
        world.addPlayer();
        controllers = buildControllers(1, 2, 0, 6, world.field.goalCount);
        coverEveryPlayer(controllers, world);
        server.netRate = rate;
        server.holders.push_back({8, HOLDER});
        MachineHeard heard;
        heard.machine = HOLDER;
        server.machines.push_back(heard);
    }
    MoveScene scene() { return MoveScene{world, controllers, SCALE, ticks, input}; }
    uint32_t numberOf8() const { return server.numbering.size() > 8 ? server.numbering[8].number : 0; }
};
} // namespace

// At a rate, a burst of moves beyond what the rate allows is clipped; a
// number far ahead is taken only as far as the rate allows since the last,
// an old number not at all; the classic exchange clips nothing.
TEST(ClientView, TheServerClipsBurstsAndNumbersFarAheadAtARateAndNothingAtTheClassicExchange) {
    RatedServer rated(DEFAULT_NET_RATE);
    for (uint32_t n = 1; n <= 100; ++n)
        handleNumberedMove(rated.server, rated.scene(), RatedServer::HOLDER, 8, forward(), n);
    EXPECT_EQ(rated.numberOf8(), uint32_t(MOVE_BURST_PERIODS));
    ASSERT_NE(rated.server.machineHeard(RatedServer::HOLDER), nullptr);
    EXPECT_TRUE(rated.server.machineHeard(RatedServer::HOLDER)->timed);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    handleNumberedMove(rated.server, rated.scene(), RatedServer::HOLDER, 8, forward(), 1000000);
    EXPECT_GT(rated.numberOf8(), uint32_t(MOVE_BURST_PERIODS));
    EXPECT_LT(rated.numberOf8(), 2000u);
    const uint32_t clipped = rated.numberOf8();
    PlayerMove back;
    back.backward = 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    handleNumberedMove(rated.server, rated.scene(), RatedServer::HOLDER, 8, back, clipped - 1);
    EXPECT_EQ(rated.numberOf8(), clipped);
    EXPECT_EQ(rated.server.pendingMoves[8].backward, 0);
    handleNumberedMove(rated.server, rated.scene(), 78, 8, back, clipped + 1); // not the holder
    EXPECT_EQ(rated.numberOf8(), clipped);

    RatedServer classic(0);
    for (uint32_t n = 1; n <= 100; ++n)
        handleNumberedMove(classic.server, classic.scene(), RatedServer::HOLDER, 8, forward(), n);
    EXPECT_EQ(classic.numberOf8(), 100u);
}
