// The five game messages word by word, the number conversions, and the
// snapshot written by one world and applied to another.
#include <gtest/gtest.h>

#include "WorldFixtures.h"
#include "net/GameMessages.h"

using namespace kickmere;
using kickmere::fixtures::defaultMatchPlan;
using kickmere::fixtures::defaultMatchWorld;

namespace {
// The default match's world with more players and balls.
World biggerWorld() {
    // Starts from the default plan, so this world differs from the default one only in its counts:
    // twelve players instead of eight, three balls instead of two.
    WorldPlan plan = defaultMatchPlan();
    plan.playerCount = 12;
    plan.ballCount = 3;
    return World(plan);
}

// A received snapshot as the client takes it: checked once, then applied.
bool apply(World& world, const GameMessage& message) {
    // The view points into the message instead of copying it, so the message has to outlive it;
    // here the caller's reference does.
    SnapshotView snapshot;
    // Returning before applySnapshot leaves the world untouched when the message is malformed,
    // which the tests on bad lengths rely on.
    if (!readSnapshot(message, &snapshot)) return false;
    applySnapshot(world, snapshot);
    return true;
}
} // namespace

// A word is the value cut toward zero and then taken modulo 65536. So -2.5 becomes -2 and travels
// as 65536 - 2 = 65534, -0.9 becomes plain 0, and 65543 wraps to 7.
TEST(GameMessages, NumbersBecomeWordsByTruncationAndTwosComplement) {
    struct Case {
        double value;
        uint16_t word;
    } cases[] = {{139.9, 139}, {-2.5, 65534}, {142.9, 142}, {359.99, 359}, {0.0, 0}, {-0.9, 0}, {65536.0 + 7, 7}};
    for (const Case& c : cases) EXPECT_EQ(wordOfDouble(c.value), c.word) << c.value;
    EXPECT_EQ(wordOfInt(-2), 65534);
    // Only the low sixteen bits survive: 70000 - 65536 = 4464.
    EXPECT_EQ(wordOfInt(70000), 70000 - 65536);
    // Values no field ever holds still give a defined word.
    EXPECT_EQ(wordOfDouble(1e300), wordOfInt(INT32_MAX));
    // The two extremes give different words: the low half of INT32_MAX is all ones, 65535, while
    // that of INT32_MIN is 0.
    EXPECT_EQ(wordOfDouble(-1e300), wordOfInt(INT32_MIN));
}

// The length is six header words, three per player, two per ball and sixteen tallies: 6 + 8 * 3 +
// 2 * 2 + 16 = 50.
TEST(GameMessages, SnapshotOfEightPlayersAndTwoBallsIsFiftyWords) {
    World w = defaultMatchWorld();
    w.players[3].x = 142.9;
    w.players[3].facing = 359.99;
    w.players[3].y = -2.5;
    w.balls[1].y = 300.7;
    w.goalTallies[0] = 3;
    w.goalTallies[15] = 9;
    const GameMessage m = encodeSnapshot(w);
    // An assertion and not an expectation, because the lines below index up to word 49 and must
    // not run on a shorter message.
    ASSERT_EQ(m.size(), 50u);
    EXPECT_EQ(m[0], SNAPSHOT);
    EXPECT_EQ(m[1], wordOfInt(w.randomTag));
    EXPECT_EQ(m[3], 8);
    EXPECT_EQ(m[4], 2);
    EXPECT_EQ(m[5], 4);
    // Player 3 starts at word 6 + 3 * 3 = 15, and each player is written as facing, x, y. The odd
    // order matters: facing comes before the position.
    EXPECT_EQ(m[6 + 9], 359);
    EXPECT_EQ(m[7 + 9], 142);
    EXPECT_EQ(m[8 + 9], 65534);
    // The balls follow the 24 player words as x, y pairs, so ball 1 has its y at 30 + 2 + 1 = 33.
    EXPECT_EQ(m[6 + 24 + 3], 300);
    // The tallies begin after the last ball, at word 34, and the sixteenth ends the message at
    // word 49.
    EXPECT_EQ(m[6 + 24 + 4], 3);
    EXPECT_EQ(m[49], 9);
    SnapshotView read;
    ASSERT_TRUE(readSnapshot(m, &read));
    EXPECT_EQ(read.message, &m);
    EXPECT_EQ(read.players, 8u);
    EXPECT_EQ(read.balls, 2u);
}

TEST(GameMessages, AppliedSnapshotMovesOnlyFacingPositionsAndTallies) {
    World server = defaultMatchWorld();
    server.players[0].x = 142.9;
    server.players[0].y = 77.2;
    server.players[0].facing = 359.99;
    server.balls[0].x = 10.5;
    server.goalTallies[1] = 4;
    World client = defaultMatchWorld();
    // From here on the client gets values of its own in fields that applying must leave alone. The
    // tag and the free seats differ from the rest: the tag does travel in the header, yet
    // applySnapshot does not copy it into the world.
    client.players[0].heading = 33;
    client.players[0].speed = 21;
    client.players[0].holdTimer = 0.7;
    client.freeSeats = 1;
    client.randomTag = 12345;
    const GameMessage m = encodeSnapshot(server);
    ASSERT_TRUE(apply(client, m));
    // The client receives whole numbers, since the fractions were cut off when the words were
    // made: 142.9 arrives as 142.
    EXPECT_EQ(client.players[0].x, 142);
    EXPECT_EQ(client.players[0].y, 77);
    EXPECT_EQ(client.players[0].facing, 359);
    EXPECT_EQ(client.players[0].heading, 33);
    EXPECT_EQ(client.players[0].speed, 21);
    EXPECT_EQ(client.players[0].holdTimer, 0.7);
    EXPECT_EQ(client.balls[0].x, 10);
    EXPECT_EQ(client.goalTallies[1], 4);
    EXPECT_EQ(client.freeSeats, 1);
    EXPECT_EQ(client.randomTag, 12345);
}

TEST(GameMessages, SnapshotsWhoseLengthDoesNotFitTheirCountsArePassedOver) {
    World server = defaultMatchWorld();
    const GameMessage good = encodeSnapshot(server);
    World client = defaultMatchWorld();
    // A marker: applying any of the messages below would replace it with the server's x for player
    // 2.
    client.players[2].x = 1;
    GameMessage shorter(good.begin(), good.end() - 1);
    GameMessage longer = good;
    longer.push_back(7);
    // Nine players would need 6 + 27 + 4 + 16 = 53 words, so the count in word 3 no longer agrees
    // with the fifty that are there.
    GameMessage moreNamed = good;
    moreNamed[3] = 9; // claims nine players in a message sized for eight
    GameMessage otherKind = good;
    otherKind[0] = MOVE;
    // The three-word message ends before the counts in words 3 and 4, and the last one has no kind
    // at all, so the reader has to check the length before it looks at either.
    for (const GameMessage& bad :
         {shorter, longer, moreNamed, GameMessage(good.begin(), good.begin() + 3), otherKind, GameMessage()})
        EXPECT_FALSE(apply(client, bad));
    EXPECT_EQ(client.players[2].x, 1);
}

TEST(GameMessages, SnapshotWithOtherCountsFillsOnlyTheSharedPlayersAndBalls) {
    World big = biggerWorld();
    // Gives each player an x that names its index, so a player filled from the wrong words would
    // show.
    for (size_t i = 0; i < big.players.size(); ++i) big.players[i].x = 100 + double(i);
    big.balls[2].x = 55;
    big.goalTallies[0] = 6;
    World small = defaultMatchWorld();
    // This message has 6 + 36 + 6 + 16 = 64 words, with its tallies starting at word 48. Looking
    // for them at word 34, where the small world's own counts would put them, would find player
    // 9's x, 109, instead of 6.
    const GameMessage m = encodeSnapshot(big);
    ASSERT_TRUE(apply(small, m));
    EXPECT_EQ(small.playerCount(), 8);
    EXPECT_EQ(small.players[7].x, 107);
    EXPECT_EQ(small.balls[1].x, double(int32_t(big.balls[1].x)));
    EXPECT_EQ(small.goalTallies[0], 6); // the tallies are found after the server's own counts

    World larger = biggerWorld();
    World smaller = defaultMatchWorld();
    const GameMessage fromSmall = encodeSnapshot(smaller);
    // Player 11 lies beyond the eight that the small world's snapshot describes, so it has to keep
    // this value.
    larger.players[11].x = 3;
    ASSERT_TRUE(apply(larger, fromSmall));
    EXPECT_EQ(larger.players[11].x, 3);
}

TEST(GameMessages, ForwardOnlyMoveIsNineWords) {
    // A fresh PlayerMove is all zeros, so the single 1 shows that forward travels last, in word 8,
    // after the kind, the seat and the six other controls.
    PlayerMove move;
    move.forward = 1;
    EXPECT_EQ(encodeMove(8, move), (GameMessage{3333, 8, 0, 0, 0, 0, 0, 0, 1}));
    PlayerMove all{1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(encodeMove(9, all), (GameMessage{3333, 9, 1, 1, 1, 1, 1, 1, 1}));
}

TEST(GameMessages, MoveWordsComeBackIntoTheirOwnFields) {
    // Words 2 to 8: backward, turnLeft, turnRight, kick, strafeLeft, strafeRight, forward.
    const double PlayerMove::*fields[] = {&PlayerMove::backward,   &PlayerMove::turnLeft,    &PlayerMove::turnRight,
                                          &PlayerMove::kick,       &PlayerMove::strafeLeft,  &PlayerMove::strafeRight,
                                          &PlayerMove::forward};
    // Sets one word at a time and looks at all seven fields, so two swapped fields are caught. For
    // w = 0 the 1 stands in word 2 and only backward may become 1.
    for (int w = 0; w < 7; ++w) {
        GameMessage m = {3333, 5, 0, 0, 0, 0, 0, 0, 0};
        m[2 + w] = 1;
        int32_t seat = -1;
        PlayerMove move;
        ASSERT_TRUE(readMove(m, &seat, &move));
        EXPECT_EQ(seat, 5);
        for (int f = 0; f < 7; ++f) EXPECT_EQ(move.*fields[f], f == w ? 1.0 : 0.0) << "word " << 2 + w;
        PlayerMove back;
        // The table holds pointers to const members for reading; the cast lets the same table
        // serve for writing, which is allowed because the object itself is not const.
        back.*const_cast<double PlayerMove::*>(fields[w]) = 1;
        // Encoding is held against the same literal words, so the writer and the reader cannot
        // agree with each other on a wrong order.
        EXPECT_EQ(encodeMove(5, back), m);
    }
}

// The seven terms fill words 1 to 7, with the field's shape last, and the seat numbers follow from
// word 8. No count precedes the seats: whatever words remain after the terms are seats.
TEST(GameMessages, JoinAcceptOfTheWorkedExample) {
    JoinAccept a;
    a.terms = JoinTerms{2, 2, 6, 2, 2, 1, Rectangular};
    a.seats = {8, 9};
    const GameMessage m = encodeJoinAccept(a);
    EXPECT_EQ(m, (GameMessage{4444, 2, 2, 6, 2, 2, 1, 1, 8, 9}));
    JoinAccept back;
    ASSERT_TRUE(readJoinAccept(m, &back));
    EXPECT_EQ(back.terms.hostHumans, 2);
    EXPECT_EQ(back.terms.remoteHumans, 2);
    EXPECT_EQ(back.terms.minComputerPlayers, 6);
    EXPECT_EQ(back.terms.freeSeats, 2);
    EXPECT_EQ(back.terms.ballCount, 2);
    EXPECT_EQ(back.terms.continuousPlay, 1);
    EXPECT_EQ(back.terms.shape, Rectangular);
    EXPECT_EQ(back.seats, (std::vector<int32_t>{8, 9}));
}

TEST(GameMessages, TheFieldTravelsAsItsShapeCode) {
    const struct {
        uint16_t code;
        FieldShape shape;
    } cases[] = {{1, Rectangular}, {2, RoundThreeGoals}, {3, RoundFourGoals}, {0, RoundThreeGoals}, {9, RoundThreeGoals}};
    // Codes outside 1 to 3, such as 0 and 9, do not fail the read; they become RoundThreeGoals.
    for (const auto& c : cases) {
        JoinAccept back;
        ASSERT_TRUE(readJoinAccept({4444, 2, 2, 6, 2, 2, 1, c.code}, &back));
        EXPECT_EQ(back.terms.shape, c.shape) << c.code;
        JoinAccept a;
        a.terms.shape = c.shape;
        // Compared with shapeCodeOf and not with c.code, since 0, 2 and 9 all read as the same
        // shape and one shape can only be written as one code.
        EXPECT_EQ(encodeJoinAccept(a)[7], shapeCodeOf(c.shape));
    }
}

// After the kind come the reason, the free seats and the seats asked for. A default JoinRefusal
// has nothing to tell and is written as the bare kind.
TEST(GameMessages, ARefusalTellsItsNumbersOnlyWhenAllOfThemArrived) {
    EXPECT_EQ(encodeJoinRefuse(JoinRefusal{REFUSED_NO_ROOM, 2, 2}), (GameMessage{5555, 1, 2, 2}));
    EXPECT_EQ(encodeJoinRefuse(JoinRefusal{}), (GameMessage{5555}));
    struct Case {
        const char* what;
        GameMessage message;
        int32_t reason, freeSeats, asked;
    };
    // Incomplete or unknown details do not make the refusal itself invalid: it is still read as
    // one, with the reason REFUSED_UNTOLD and both numbers 0. Words after the fourth are ignored.
    const Case cases[] = {
        {"the bare kind", {5555}, REFUSED_UNTOLD, 0, 0},
        {"the bare kind, padded as it arrives", {5555, 0}, REFUSED_UNTOLD, 0, 0},
        {"no room, with both numbers", {5555, 1, 2, 2}, REFUSED_NO_ROOM, 2, 2},
        {"no room, words beyond", {5555, 1, 1, 2, 9}, REFUSED_NO_ROOM, 1, 2},
        {"no room, a number missing", {5555, 1, 2}, REFUSED_UNTOLD, 0, 0},
        {"a reason not known here", {5555, 7, 3, 3}, REFUSED_UNTOLD, 0, 0},
    };
    for (const Case& c : cases) {
        // Filled with other values beforehand, so the rows expecting REFUSED_UNTOLD, 0, 0 prove
        // that the reader overwrites all three fields instead of leaving old ones.
        JoinRefusal r{REFUSED_NO_ROOM, 99, 99};
        ASSERT_TRUE(readJoinRefuse(c.message, &r)) << c.what;
        EXPECT_EQ(r.reason, c.reason) << c.what;
        EXPECT_EQ(r.freeSeats, c.freeSeats) << c.what;
        EXPECT_EQ(r.seatsAsked, c.asked) << c.what;
    }
    JoinRefusal r;
    // Only a different kind, or no words at all, makes the reader answer false.
    EXPECT_FALSE(readJoinRefuse({4444, 1, 2, 2}, &r));
    EXPECT_FALSE(readJoinRefuse({}, &r));
}

TEST(GameMessages, ReadersPassOverShortAndForeignMessages) {
    int32_t n = -1, seat = -1;
    PlayerMove move;
    JoinAccept accept;
    EXPECT_EQ(encodeJoinRequest(2), (GameMessage{2222, 2}));
    EXPECT_EQ(encodeJoinRefuse(), (GameMessage{5555}));
    EXPECT_TRUE(readJoinRequest({2222, 2}, &n));
    EXPECT_EQ(n, 2);
    EXPECT_FALSE(readJoinRequest({2222}, &n));
    EXPECT_FALSE(readJoinRequest({}, &n));
    // Eight words, one short of a move's nine.
    EXPECT_FALSE(readMove({3333, 8, 0, 0, 0, 0, 0, 0}, &seat, &move));
    EXPECT_FALSE(readMove({2222, 8, 0, 0, 0, 0, 0, 0, 1}, &seat, &move));
    EXPECT_FALSE(readJoinAccept({4444, 2, 2, 6, 2, 2, 1}, &accept));
    // Eight words are the shortest acceptance: the terms are complete and the seat list is empty,
    // although the terms themselves name two free seats.
    EXPECT_TRUE(readJoinAccept({4444, 2, 2, 6, 2, 2, 1, 1}, &accept));
    EXPECT_TRUE(accept.seats.empty());
    // Both rejected moves carried seat 8 in word 1, so the -1 shows that a failed read does not
    // write its output.
    EXPECT_EQ(seat, -1);
    // An empty message gets kind 0, which isGameMessageKind does not accept.
    EXPECT_EQ(kindOf({}), 0);
}

TEST(WordReader, NeverReadsPastTheEndAndRemembersItRanShort) {
    GameMessage m = {1, 2};
    WordReader r(m);
    EXPECT_EQ(r.next(), 1);
    EXPECT_EQ(r.next(), 2);
    // Taking the last word is not yet running short; only asking for one more is. The flag is what
    // tells a missing word from a real 0, as both come back as 0.
    EXPECT_FALSE(r.ranShort);
    EXPECT_EQ(r.next(), 0);
    EXPECT_TRUE(r.ranShort);
    EXPECT_EQ(r.remaining(), 0u);
    // Starting past the end must leave nothing remaining; an unsigned 2 - 5 would wrap round to a
    // huge count.
    WordReader beyond(m, 5);
    EXPECT_EQ(beyond.remaining(), 0u);
    EXPECT_EQ(beyond.next(), 0);
    EXPECT_TRUE(beyond.ranShort);
}

TEST(GameMessages, PositionsBeyondTheFieldsBoxAndItsMarginAreNotTaken) {
    // A hostile server's 65535 (or a negative position, which arrives as
    // nearly 65536) would have the round wall walk the body back for seconds.
    World server = defaultMatchWorld();
    // The outermost x that is still accepted. It travels truncated, so the client ends up with its
    // whole part.
    const double edgeX = server.field.width + SNAPSHOT_POSITION_MARGIN;
    server.players[0].x = 65535;
    server.players[0].facing = 90;
    server.players[1].x = edgeX;
    server.players[1].y = 7;
    // Arrives as 65536 - 3 = 65533, far beyond the box, and is refused like any other position
    // that is too large.
    server.players[2].y = -3;
    // This x is fine by itself, but the ball's y is not. A position is taken or left as a pair, so
    // neither coordinate may change.
    server.balls[0].x = 100;
    server.balls[0].y = 65535;
    server.balls[1].x = 12;
    server.balls[1].y = 13;
    World client = defaultMatchWorld();
    const World before = client;
    const GameMessage snapshot = encodeSnapshot(server);
    ASSERT_TRUE(apply(client, snapshot));
    EXPECT_EQ(client.players[0].x, before.players[0].x);
    EXPECT_EQ(client.players[0].y, before.players[0].y);
    EXPECT_EQ(client.players[0].facing, 90); // facing is not a position
    EXPECT_EQ(client.players[1].x, double(int32_t(edgeX)));
    EXPECT_EQ(client.players[1].y, 7);
    EXPECT_EQ(client.players[2].y, before.players[2].y);
    EXPECT_EQ(client.balls[0].x, before.balls[0].x);
    EXPECT_EQ(client.balls[0].y, before.balls[0].y);
    EXPECT_EQ(client.balls[1].x, 12);
    EXPECT_EQ(client.balls[1].y, 13);
}

TEST(GameMessages, LeavingTheMatchIsTwoWordsOfItsOwnKind) {
    // The second word is part of the format: the reader turns away the bare kind.
    EXPECT_EQ(encodeLeavingMatch(), (GameMessage{8888, 0}));
    EXPECT_TRUE(readLeavingMatch(GameMessage{8888, 0}));
    EXPECT_FALSE(readLeavingMatch(GameMessage{8888}));
    EXPECT_FALSE(readLeavingMatch(GameMessage{5555, 0}));
    for (uint16_t kind : {1111, 2222, 3333, 4444, 5555, 6666, 7777, 8888}) EXPECT_TRUE(isGameMessageKind(kind)) << kind;
    for (uint16_t kind : {0, 1, 0x0105, 9999}) EXPECT_FALSE(isGameMessageKind(kind)) << kind;
}

TEST(GameMessages, LimitsAndResultTravelInKindsOfTheirOwnThatOlderReadersPassOver) {
    LimitsMessage limits;
    limits.limits.goals = 5;
    limits.limits.minutes = 10;
    // Clamping differs from wordOfInt, which would wrap 70000 to 4464 and make a long match look
    // short.
    limits.playedSeconds = 70000; // beyond a word: held at the largest
    const GameMessage l = encodeMatchLimits(limits);
    EXPECT_EQ(l, (GameMessage{6666, 5, 10, 65535}));
    LimitsMessage back;
    ASSERT_TRUE(readMatchLimits(l, &back));
    EXPECT_EQ(back.limits.goals, 5);
    EXPECT_EQ(back.limits.minutes, 10);
    const GameMessage r = encodeMatchResult({3, 1});
    // The result carries its number of tallies in word 1, and the tallies follow.
    EXPECT_EQ(r, (GameMessage{7777, 2, 3, 1}));
    std::vector<int32_t> result;
    ASSERT_TRUE(readMatchResult(r, &result));
    EXPECT_EQ(result, (std::vector<int32_t>{3, 1}));

    // None of the five kinds' readers takes either of them for its own.
    for (const GameMessage& m : {l, r}) {
        int32_t seat = 0, wanted = 0;
        PlayerMove move;
        JoinAccept accept;
        SnapshotView snapshot;
        EXPECT_FALSE(readMove(m, &seat, &move));
        EXPECT_FALSE(readJoinRequest(m, &wanted));
        EXPECT_FALSE(readJoinAccept(m, &accept));
        EXPECT_FALSE(readSnapshot(m, &snapshot));
    }
}

TEST(GameMessages, ShortOrOutOfRangeLimitsAndResultsArePassedOver) {
    LimitsMessage limits;
    std::vector<int32_t> result = {9};
    // In order: a word missing, goals out of range, minutes out of range, and a foreign kind.
    const GameMessage badLimits[] = {{6666, 5, 10}, {6666, 1000, 0, 0}, {6666, 0, 1000, 0}, {7777, 5, 10, 0}};
    for (const GameMessage& m : badLimits) EXPECT_FALSE(readMatchLimits(m, &limits)) << m.size();
    // The count in word 1 must not be zero and must be backed by as many words: the fourth message
    // promises three tallies and brings two.
    const GameMessage badResults[] = {{7777}, {7777, 0}, {7777, 17, 0}, {7777, 3, 1, 2}, {6666, 1, 1}};
    for (const GameMessage& m : badResults) EXPECT_FALSE(readMatchResult(m, &result)) << m.size();
    // The earlier content survives every rejected message, so a caller may keep its last good
    // result.
    EXPECT_EQ(result, (std::vector<int32_t>{9}));
}

TEST(GameMessages, SideRequestsAndSeatSidesTravelInKindsOfTheirOwn) {
    // After the kind comes the number of sides, then the sides. The -1 travels as 0xFFFF, and the
    // reader has to restore its sign.
    EXPECT_EQ(encodeSideRequest({2, -1}), (GameMessage{6161, 2, 2, 0xFFFF}));
    std::vector<int32_t> sides;
    ASSERT_TRUE(readSideRequest(encodeSideRequest({2, -1}), &sides));
    EXPECT_EQ(sides, (std::vector<int32_t>{2, -1}));
    const std::vector<SeatSide> seats = {{8, 1}, {9, 0}};
    // The count is of pairs, not of words: two seats take four words, each seat followed by its
    // side.
    EXPECT_EQ(encodeSeatSides(seats), (GameMessage{6262, 2, 8, 1, 9, 0}));
    std::vector<SeatSide> read;
    ASSERT_TRUE(readSeatSides(encodeSeatSides(seats), &read));
    EXPECT_EQ(read, seats);
    EXPECT_TRUE(isGameMessageKind(SIDE_REQUEST));
    EXPECT_TRUE(isGameMessageKind(SEAT_SIDES));
    // Short, too many, a side the fields do not have, or of another kind: passed over.
    for (const GameMessage& bad : {GameMessage{6161}, GameMessage{6161, 2, 1}, GameMessage{6161, 5, 1, 1, 1, 1, 1},
                                   GameMessage{2222, 0}})
        EXPECT_FALSE(readSideRequest(bad, &sides)) << bad.size();
    for (const GameMessage& bad : {GameMessage{6262}, GameMessage{6262, 1, 8}, GameMessage{6262, 1, 8, 4},
                                   GameMessage{6262, 401}, GameMessage{6161, 0}})
        EXPECT_FALSE(readSeatSides(bad, &read)) << bad.size();
    // The message with side 4 has all its words and fails only on the value, so the reader must
    // check before it hands anything over.
    EXPECT_EQ(read, seats);
}
