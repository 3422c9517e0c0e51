// Who drives each player: a key set, the mouse, a remote machine or one of
// three kinds of computer player. Controller i drives player i.
#pragma once

#include <cstdint>
#include <vector>

#include "players/FrameInput.h"

namespace kickmere {

enum ControllerKind : int32_t {
    Keys = 0,
    Mouse = 1,
    Remote = 2,
    Chaser = 3,
    Keeper = 4,
    Striker = 5,
    Gamepad = 6, // a human on a gamepad or joystick
};

// Every controller list ends with this many Remote entries, for players that
// joining machines add later.
constexpr int REMOTE_TAIL = 30;

struct Controller {
    // The keys mean something only for Keys.
    GameKey forwardKey = NoKey;
    GameKey backwardKey = NoKey;
    GameKey turnLeftKey = NoKey;
    GameKey turnRightKey = NoKey;
    GameKey kickKey = NoKey;
    ControllerKind kind = Keys;
    GameKey strafeLeftKey = NoKey;
    GameKey strafeRightKey = NoKey;
    GameKey turnAboutKey = NoKey;
    GameKey hardKickKey = NoKey;

    // Note the argument order, which differs from the field order.
    static Controller keySet(GameKey forward, GameKey backward, GameKey turnLeft, GameKey turnRight,
                             GameKey strafeLeft, GameKey strafeRight, GameKey kick, GameKey turnAbout,
                             GameKey hardKick);
    static Controller ofKind(ControllerKind kind);
    static Controller keypadSet();   // cursor keys and the editing block
    static Controller keyboardSet(); // W A D X, Q E, Z, F, left Control
};

// One of a key set's nine actions: its name in the settings file, what the
// Keys window calls it, and the controller's field that holds its key.
struct KeyAction {
    const char* name;
    const char* label;
    GameKey Controller::*key;
};
constexpr int KEY_ACTION_COUNT = 9;
extern const KeyAction KEY_ACTIONS[KEY_ACTION_COUNT];

enum KeySetIndex : int32_t { CursorKeySet, LetterKeySet, KEY_SET_COUNT };

// The two key sets' keys as the players bound them; today's keys unless changed.
struct KeyBindings {
    Controller sets[KEY_SET_COUNT] = {Controller::keypadSet(), Controller::keyboardSet()};

    const Controller& keypad() const { return sets[CursorKeySet]; }
    const Controller& keyboard() const { return sets[LetterKeySet]; }
    GameKey keyOf(int32_t set, int32_t action) const { return sets[set].*KEY_ACTIONS[action].key; }
    void bind(int32_t set, int32_t action, GameKey key) { sets[set].*KEY_ACTIONS[action].key = key; }
    // Where key is bound other than at (set, action): true with *usedSet and
    // *usedAction filled, false when nowhere.
    bool boundElsewhere(GameKey key, int32_t set, int32_t action, int32_t* usedSet, int32_t* usedAction) const;
    // No key bound twice, none of the match's own, none missing.
    bool usable() const;
    bool operator==(const KeyBindings& other) const;
};

// The match's own keys (Escape, P, Space, F1, F11, T), which no action may take.
bool matchKey(GameKey key);

// Sides are counted from 1; 0 means that device takes no part. sideCount is
// the field's goal count. The two key-set humans play on the keys bound.
// A gamepad human, when gamepadSide is not 0, is seated after the mouse's.
std::vector<Controller> buildControllers(int32_t keypadSide, int32_t keyboardSide, int32_t mouseSide,
                                         int32_t minComputerPlayers, int32_t sideCount,
                                         const KeyBindings& keys = KeyBindings(), int32_t gamepadSide = 0);

} // namespace kickmere
