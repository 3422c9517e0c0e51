/*
 * Checks which controllers buildControllers seats for given sides and a least number, and which
 * keys the Controller factories put in which fields. The seat tests turn a list into a string of
 * letters through letterOf, cut off the remote seats at its end in seatsOf, and compare what is
 * left with a table or a built-up string. The gamepad test compares bare kinds through kindsOf
 * instead. No test leaves state behind for another.
 */
#include <algorithm>
#include <gtest/gtest.h>

#include <string>

#include "PlayerFixtures.h"
#include "players/Controller.h"

namespace kickmere {
namespace {

// One letter per seat: P keypad set, B keyboard set, M mouse, K keeper,
// C chaser, S striker, R remote.
char letterOf(const Controller& c) {
    // A kind without a letter, such as Gamepad, and a key set with another forward key both give
    // '?'. No expected string holds a '?', so such a seat fails the comparison.
    switch (c.kind) {
    case Keys: return c.forwardKey == KeyUp ? 'P' : c.forwardKey == KeyW ? 'B' : '?';
    case Mouse: return 'M';
    case Remote: return 'R';
    case Chaser: return 'C';
    case Keeper: return 'K';
    case Striker: return 'S';
    default: return '?';
    }
}

// The seats before the remote tail; checks that the tail is there.
std::string seatsOf(const std::vector<Controller>& list) {
    std::string seats;
    for (const Controller& c : list) seats += letterOf(c);
    // This is the count-and-character constructor: REMOTE_TAIL copies of 'R'. A list of two
    // keepers and the tail comes back as "KK".
    std::string tail(REMOTE_TAIL, 'R');
    EXPECT_GE(seats.size(), tail.size());
    EXPECT_EQ(seats.substr(seats.size() - tail.size()), tail);
    return seats.substr(0, seats.size() - tail.size());
}

struct SeatCase {
    const char* what;
    // The first three name the side wanted by the human on that device, counted from 1, with 0 for
    // no such human.
    int32_t keypad, keyboard, mouse, least, sides;
    const char* seats;
};

// Human rounds go through the sides in turn, and a chaser fills a turn whose side has no waiting
// human. With keypad 2, keyboard 2, mouse 1 and two sides, the mouse takes side 1, the keypad side
// 2, a chaser side 1 and the keyboard side 2: MPCB, then the keepers.
const SeatCase SEAT_CASES[] = {
    {"dialog defaults", 1, 2, 0, 6, 2, "PBKKCCSS"},
    {"no humans start with keepers", 0, 0, 0, 6, 2, "KKCCSS"},
    {"two humans on side 1", 1, 1, 0, 6, 2, "PCBCKKCC"},
    {"least 0 ends the round after one entry", 1, 0, 0, 0, 3, "PC"},
    {"least 0 without humans ends after one group", 0, 0, 0, 0, 3, "KKK"},
    {"negative least acts as 0", 0, 0, 0, -4, 2, "KK"},
    {"one human, least 2", 1, 0, 0, 2, 2, "PCKK"},
    {"four goals, least 1: round left open", 1, 0, 0, 1, 4, "PC"},
    {"one human, least 3", 1, 0, 0, 3, 2, "PCKK"},
    {"humans are seated before the least number ends the list", 2, 0, 0, 1, 2, "CPKK"},
    {"a side beyond the field gets no seat", 3, 1, 0, 2, 2, "BCKK"},
    {"a negative side gets no seat", -1, 0, 0, 2, 2, "KK"},
    {"the mouse takes a side nobody else wants", 2, 2, 1, 0, 2, "MPCBKK"},
    {"three goals cycle through three sides", 3, 0, 0, 0, 3, "CCPKKK"},
    {"keypad first, keyboard, then mouse on one side", 0, 1, 1, 0, 2, "BCMC"},
};

TEST(Controllers, SeatsFollowTheSidesAndTheLeastNumber) {
    for (const SeatCase& c : SEAT_CASES) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(seatsOf(buildControllers(c.keypad, c.keyboard, c.mouse, c.least, c.sides)),
                  c.seats);
    }
}

TEST(Controllers, ComputerRoundsStopAfterThirty) {
    // One round for three sides is nine seats, so thirty rounds give 270, far below the 100000
    // asked for. Only the cap on rounds can end this list.
    std::string round = "KKKCCCSSS";
    std::string expected;
    for (int i = 0; i < 30; ++i) expected += round;
    EXPECT_EQ(seatsOf(buildControllers(0, 0, 0, 100000, 3)), expected);
}

TEST(Controllers, KeySetsUseTheirOwnKeys) {
    Controller pad = Controller::keypadSet();
    EXPECT_EQ(pad.kind, Keys);
    EXPECT_EQ(pad.forwardKey, KeyUp);
    EXPECT_EQ(pad.backwardKey, KeyDown);
    EXPECT_EQ(pad.turnLeftKey, KeyLeft);
    EXPECT_EQ(pad.turnRightKey, KeyRight);
    EXPECT_EQ(pad.kickKey, KeyInsert);
    EXPECT_EQ(pad.strafeLeftKey, KeyHome);
    EXPECT_EQ(pad.strafeRightKey, KeyPageUp);
    EXPECT_EQ(pad.turnAboutKey, KeyEnd);
    EXPECT_EQ(pad.hardKickKey, KeyPadPlus);

    Controller board = Controller::keyboardSet();
    EXPECT_EQ(board.kind, Keys);
    EXPECT_EQ(board.forwardKey, KeyW);
    EXPECT_EQ(board.backwardKey, KeyX);
    EXPECT_EQ(board.turnLeftKey, KeyA);
    EXPECT_EQ(board.turnRightKey, KeyD);
    EXPECT_EQ(board.kickKey, KeyLeftControl);
    EXPECT_EQ(board.strafeLeftKey, KeyQ);
    EXPECT_EQ(board.strafeRightKey, KeyE);
    EXPECT_EQ(board.turnAboutKey, KeyZ);
    EXPECT_EQ(board.hardKickKey, KeyF);
}

TEST(Controllers, KeySetArgumentsArriveInTheirFields) {
    // Nine different numbers make any two swapped arguments show. The strafe keys come before the
    // kick key in this order.
    Controller c = Controller::keySet(GameKey(1), GameKey(2), GameKey(3), GameKey(4), GameKey(5), GameKey(6),
                                     GameKey(7), GameKey(8), GameKey(9));
    EXPECT_EQ(c.forwardKey, 1);
    EXPECT_EQ(c.backwardKey, 2);
    EXPECT_EQ(c.turnLeftKey, 3);
    EXPECT_EQ(c.turnRightKey, 4);
    EXPECT_EQ(c.strafeLeftKey, 5);
    EXPECT_EQ(c.strafeRightKey, 6);
    EXPECT_EQ(c.kickKey, 7);
    EXPECT_EQ(c.turnAboutKey, 8);
    EXPECT_EQ(c.hardKickKey, 9);
    EXPECT_EQ(c.kind, Keys);
}

} // namespace
} // namespace kickmere

namespace kickmere {
namespace {

// Keeps the remote tail and tells no key set from another, since both have the kind Keys.
std::vector<int32_t> kindsOf(const std::vector<Controller>& list) {
    std::vector<int32_t> kinds;
    for (const Controller& c : list) kinds.push_back(c.kind);
    return kinds;
}

TEST(Controllers, AGamepadHumanIsSeatedAfterTheMouseAndNoneChangesNothing) {
    // A gamepad side of 0 with default bindings must equal the call that leaves both arguments
    // out.
    EXPECT_EQ(kindsOf(buildControllers(1, 2, 0, 6, 2, KeyBindings(), 0)), kindsOf(buildControllers(1, 2, 0, 6, 2)));
    const std::vector<Controller> list = buildControllers(1, 2, 0, 6, 2, KeyBindings(), 1);
    // Cursor keys on side 1, letter keys on side 2, the gamepad on side 1 again.
    EXPECT_EQ(list[0].kind, Keys);
    EXPECT_EQ(list[1].kind, Keys);
    EXPECT_EQ(list[2].kind, Gamepad);
    // Counts over the whole list, so a second gamepad seat further down would fail too.
    EXPECT_EQ(std::count_if(list.begin(), list.end(), [](const Controller& c) { return c.kind == Gamepad; }), 1);
}

} // namespace
} // namespace kickmere
