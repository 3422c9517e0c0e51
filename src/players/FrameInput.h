// What the match reads from the keyboard and the mouse, once per frame. The
// rules below the match see the players' input only through this record.
#pragma once

#include <array>
#include <cstdint>

namespace kickmere {

// Every key the game reads, by what it is, not by any library's key number;
// the match maps each to the platform's key when it samples the frame.
enum GameKey : int32_t {
    NoKey = 0, // never held: the key fields of controllers that use no keys
    // the cursor-key set
    KeyUp,
    KeyDown,
    KeyLeft,
    KeyRight,
    KeyHome,
    KeyPageUp,
    KeyInsert,
    KeyEnd,
    KeyPadPlus,
    // the letter-key set
    KeyW,
    KeyX,
    KeyA,
    KeyD,
    KeyQ,
    KeyE,
    KeyLeftControl,
    KeyZ,
    KeyF,
    // the match's own keys
    KeyEscape,
    KeyP,
    KeySpace,
    KeyF1, // shows and hides the keys over the field
    GAME_KEY_COUNT
};

// The name a player knows the key by ("Up", "Left Ctrl", "Keypad +"); "" for NoKey.
const char* keyName(GameKey gameKey);

// Held down, this key stops the round wall's push-back (it is also the
// letter-key set's side-step to the left).
constexpr GameKey PUSH_BACK_STOP_KEY = KeyQ;

// Mouse buttons as FrameInput::mouseButtons holds them.
constexpr int32_t LEFT_BUTTON = 1;
constexpr int32_t RIGHT_BUTTON = 2;

struct FrameInput {
    std::array<bool, GAME_KEY_COUNT> keys{};
    int32_t mouseButtons = 0;
    // Sideways mouse motion within the last sample of the mouse.
    bool mouseTurnRight = false;
    bool mouseTurnLeft = false;

    bool held(int32_t gameKey) const { return gameKey > NoKey && gameKey < GAME_KEY_COUNT && keys[gameKey]; }
    bool pushBackStopHeld() const { return held(PUSH_BACK_STOP_KEY); }
};

} // namespace kickmere
