// What the match reads from the keyboard and the mouse, once per frame. The
// rules below the match see the players' input only through this record.
#pragma once

#include <array>
#include <cstdint>
#include <string>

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
    // Further keys a player may bind to a key set's actions.
    KeyB, KeyC, KeyG, KeyH, KeyI, KeyJ, KeyK, KeyL, KeyM, KeyN, KeyO, KeyR, KeyS, KeyT, KeyU, KeyV, KeyY,
    Key0, Key1, Key2, Key3, Key4, Key5, Key6, Key7, Key8, Key9,
    KeyPad0, KeyPad1, KeyPad2, KeyPad3, KeyPad4, KeyPad5, KeyPad6, KeyPad7, KeyPad8, KeyPad9,
    KeyPadMinus, KeyPadStar, KeyPadSlash, KeyPadEnter, KeyPadDelete,
    KeyPageDown, KeyDelete, KeyTab, KeyEnter, KeyBackspace,
    KeyLeftShift, KeyRightShift, KeyRightControl, KeyAlt, KeyAltGr,
    KeyMinus, KeyEquals, KeyOpenBracket, KeyCloseBracket, KeySemicolon, KeyQuote, KeyBackslash, KeyComma,
    KeyStop, KeySlash, KeyBackquote,
    KeyF2, KeyF3, KeyF4, KeyF5, KeyF6, KeyF7, KeyF8, KeyF9, KeyF10, KeyF11, KeyF12,
    GAME_KEY_COUNT
};

// The name a player knows the key by ("Up", "Left Ctrl", "Keypad +"); "" for NoKey.
const char* keyName(GameKey gameKey);
// The key of that name (as keyName gives it, in any case), or NoKey.
GameKey keyNamed(const std::string& name);

// Held down, this key stops the round wall's push-back (it is also the
// letter-key set's side-step to the left).
constexpr GameKey PUSH_BACK_STOP_KEY = KeyQ;

// Mouse buttons as FrameInput::mouseButtons holds them.
constexpr int32_t LEFT_BUTTON = 1;
constexpr int32_t RIGHT_BUTTON = 2;

// A gamepad's stick and buttons as FrameInput holds them.
struct GamepadInput {
    bool up = false, down = false, left = false, right = false;
    bool kick = false, hardKick = false;
};

struct FrameInput {
    std::array<bool, GAME_KEY_COUNT> keys{};
    GamepadInput gamepad;
    int32_t mouseButtons = 0;
    // Sideways mouse motion within the last sample of the mouse.
    bool mouseTurnRight = false;
    bool mouseTurnLeft = false;

    bool held(int32_t gameKey) const { return gameKey > NoKey && gameKey < GAME_KEY_COUNT && keys[gameKey]; }
    bool pushBackStopHeld() const { return held(PUSH_BACK_STOP_KEY); }
};

} // namespace kickmere
