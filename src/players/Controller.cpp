// Building the controller list: one entry per seat, in the order in which the
// world creates its players, so that each human lands on a player of the side
// the human chose.
#include "players/Controller.h"

namespace kickmere {

Controller Controller::keySet(GameKey forward, GameKey backward, GameKey turnLeft, GameKey turnRight,
                              GameKey strafeLeft, GameKey strafeRight, GameKey kick, GameKey turnAbout,
                              GameKey hardKick) {
    Controller c;
    c.forwardKey = forward;
    c.backwardKey = backward;
    c.turnLeftKey = turnLeft;
    c.turnRightKey = turnRight;
    c.kickKey = kick;
    c.kind = Keys;
    c.strafeLeftKey = strafeLeft;
    c.strafeRightKey = strafeRight;
    c.turnAboutKey = turnAbout;
    c.hardKickKey = hardKick;
    return c;
}

Controller Controller::ofKind(ControllerKind kind) {
    Controller c;
    c.kind = kind;
    return c;
}

Controller Controller::keypadSet() {
    return keySet(KeyUp, KeyDown, KeyLeft, KeyRight, KeyHome, KeyPageUp, KeyInsert, KeyEnd, KeyPadPlus);
}

Controller Controller::keyboardSet() {
    return keySet(KeyW, KeyX, KeyA, KeyD, KeyQ, KeyE, KeyLeftControl, KeyZ, KeyF);
}

const KeyAction KEY_ACTIONS[KEY_ACTION_COUNT] = {
    {"forward", "Run forward", &Controller::forwardKey},
    {"backward", "Run backward", &Controller::backwardKey},
    {"turn-left", "Turn left", &Controller::turnLeftKey},
    {"turn-right", "Turn right", &Controller::turnRightKey},
    {"step-left", "Side-step left", &Controller::strafeLeftKey},
    {"step-right", "Side-step right", &Controller::strafeRightKey},
    {"half-turn", "Half turn", &Controller::turnAboutKey},
    {"kick", "Kick", &Controller::kickKey},
    {"hard-kick", "Hard kick", &Controller::hardKickKey},
};

bool matchKey(GameKey key) {
    return key == KeyEscape || key == KeyP || key == KeySpace || key == KeyF1 || key == KeyF11 || key == KeyT;
}

bool KeyBindings::boundElsewhere(GameKey key, int32_t set, int32_t action, int32_t* usedSet,
                                 int32_t* usedAction) const {
    for (int32_t s = 0; s < KEY_SET_COUNT; ++s)
        for (int32_t a = 0; a < KEY_ACTION_COUNT; ++a)
            if ((s != set || a != action) && keyOf(s, a) == key) {
                *usedSet = s;
                *usedAction = a;
                return true;
            }
    return false;
}

bool KeyBindings::usable() const {
    int32_t s = 0, a = 0;
    for (int32_t set = 0; set < KEY_SET_COUNT; ++set)
        for (int32_t action = 0; action < KEY_ACTION_COUNT; ++action) {
            const GameKey key = keyOf(set, action);
            if (key == NoKey || matchKey(key) || boundElsewhere(key, set, action, &s, &a)) return false;
        }
    return true;
}

bool KeyBindings::operator==(const KeyBindings& other) const {
    for (int32_t set = 0; set < KEY_SET_COUNT; ++set)
        for (int32_t action = 0; action < KEY_ACTION_COUNT; ++action)
            if (keyOf(set, action) != other.keyOf(set, action)) return false;
    return true;
}

namespace {

// The computer rounds are offered at most this many times.
constexpr int COMPUTER_ROUND_LIMIT = 30;

struct ControllerListBuilder {
    std::vector<Controller> list;
    int32_t computerCount = 0;

    void appendComputer(ControllerKind kind) {
        list.push_back(Controller::ofKind(kind));
        ++computerCount;
    }
    // Appends sideCount computer entries of one kind, then reports whether the
    // least number has been reached: the count is tested per whole group only.
    bool appendGroupReaching(ControllerKind kind, int32_t sideCount, int32_t least) {
        for (int32_t i = 0; i < sideCount; ++i) appendComputer(kind);
        return computerCount >= least;
    }
};

// A side that never comes round in the seat cycle can never be seated.
int32_t seatableSide(int32_t side, int32_t sideCount) {
    return side >= 1 && side <= sideCount ? side : 0;
}

} // namespace

std::vector<Controller> buildControllers(int32_t keypadSide, int32_t keyboardSide, int32_t mouseSide,
                                         int32_t minComputerPlayers, int32_t sideCount, const KeyBindings& keys,
                                         int32_t gamepadSide) {
    if (sideCount < 1) sideCount = 1; // the field always has goals; keep the cycle defined
    int32_t keypad = seatableSide(keypadSide, sideCount);
    int32_t keyboard = seatableSide(keyboardSide, sideCount);
    int32_t mouse = seatableSide(mouseSide, sideCount);
    int32_t gamepad = seatableSide(gamepadSide, sideCount);

    ControllerListBuilder b;
    b.list.reserve(2 * COMPUTER_ROUND_LIMIT * 3 + REMOTE_TAIL);

    // Seat every waiting human, filling the seats of sides nobody wants with
    // chasers. Every remaining side lies within 1..sideCount, so this ends.
    int32_t side = 1;
    while (keypad != 0 || keyboard != 0 || mouse != 0 || gamepad != 0) {
        if (keypad == side) {
            b.list.push_back(keys.keypad());
            keypad = 0;
        } else if (keyboard == side) {
            b.list.push_back(keys.keyboard());
            keyboard = 0;
        } else if (mouse == side) {
            b.list.push_back(Controller::ofKind(Mouse));
            mouse = 0;
        } else if (gamepad == side) {
            b.list.push_back(Controller::ofKind(Gamepad));
            gamepad = 0;
        } else {
            b.appendComputer(Chaser);
        }
        side = side % sideCount + 1;
    }

    bool reached = false;
    // Complete the round of sides.
    while (!reached && b.list.size() % sideCount != 0) {
        b.appendComputer(Chaser);
        reached = b.computerCount >= minComputerPlayers;
    }
    for (int round = 0; !reached && round < COMPUTER_ROUND_LIMIT; ++round) {
        reached = b.appendGroupReaching(Keeper, sideCount, minComputerPlayers) ||
                  b.appendGroupReaching(Chaser, sideCount, minComputerPlayers) ||
                  b.appendGroupReaching(Striker, sideCount, minComputerPlayers);
    }

    b.list.insert(b.list.end(), REMOTE_TAIL, Controller::ofKind(Remote));
    return std::move(b.list);
}

} // namespace kickmere
