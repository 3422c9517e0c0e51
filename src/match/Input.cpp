#include "match/Input.h"

#include <cstdio>
#include <thread>

#include <unistd.h>

#include <allegro.h>

namespace kickmere {

std::atomic<unsigned char> mouseTurnRight{0};
std::atomic<unsigned char> mouseTurnLeft{0};
std::atomic<int32_t> lastMouseX{-1};

namespace {
// Sideways motion of more than this many pixels within a sample turns the player.
constexpr int MOUSE_TURN_THRESHOLD = 12;
// Where the sampler puts the cursor back after each sample.
constexpr int MOUSE_PARK_X = 100;
constexpr int MOUSE_PARK_Y = 100;
} // namespace

namespace {
// Allegro's key for each of the game's, in GameKey's order.
const int ALLEGRO_KEYS[GAME_KEY_COUNT] = {
    0,           KEY_UP,      KEY_DOWN,    KEY_LEFT,     KEY_RIGHT,   KEY_HOME,     KEY_PGUP,
    KEY_INSERT,  KEY_END,     KEY_PLUS_PAD, KEY_W,       KEY_X,       KEY_A,        KEY_D,
    KEY_Q,       KEY_E,       KEY_LCONTROL, KEY_Z,       KEY_F,       KEY_ESC,      KEY_P,
    KEY_SPACE,   KEY_F1,      KEY_B,       KEY_C,        KEY_G,       KEY_H,        KEY_I,
    KEY_J,       KEY_K,       KEY_L,       KEY_M,        KEY_N,       KEY_O,        KEY_R,
    KEY_S,       KEY_T,       KEY_U,       KEY_V,        KEY_Y,       KEY_0,        KEY_1,
    KEY_2,       KEY_3,       KEY_4,       KEY_5,        KEY_6,       KEY_7,        KEY_8,
    KEY_9,       KEY_0_PAD,   KEY_1_PAD,   KEY_2_PAD,    KEY_3_PAD,   KEY_4_PAD,    KEY_5_PAD,
    KEY_6_PAD,   KEY_7_PAD,   KEY_8_PAD,   KEY_9_PAD,    KEY_MINUS_PAD, KEY_ASTERISK, KEY_SLASH_PAD,
    KEY_ENTER_PAD, KEY_DEL_PAD, KEY_PGDN,  KEY_DEL,      KEY_TAB,     KEY_ENTER,    KEY_BACKSPACE,
    KEY_LSHIFT,  KEY_RSHIFT,  KEY_RCONTROL, KEY_ALT,     KEY_ALTGR,   KEY_MINUS,    KEY_EQUALS,
    KEY_OPENBRACE, KEY_CLOSEBRACE, KEY_SEMICOLON, KEY_QUOTE, KEY_BACKSLASH, KEY_COMMA, KEY_STOP,
    KEY_SLASH,   KEY_TILDE,   KEY_F2,      KEY_F3,       KEY_F4,      KEY_F5,       KEY_F6,
    KEY_F7,      KEY_F8,      KEY_F9,      KEY_F10,      KEY_F11,     KEY_F12,
};
} // namespace

int allegroKeyOf(GameKey gameKey) { return gameKey > NoKey && gameKey < GAME_KEY_COUNT ? ALLEGRO_KEYS[gameKey] : 0; }

namespace {
bool gamepadStarted = false;

bool readAllegroGamepad(GamepadInput* pad) {
    if (num_joysticks < 1 || poll_joystick() != 0) return false;
    const JOYSTICK_INFO& stick = joy[0];
    pad->up = stick.stick[0].axis[1].d1 != 0;
    pad->down = stick.stick[0].axis[1].d2 != 0;
    pad->left = stick.stick[0].axis[0].d1 != 0;
    pad->right = stick.stick[0].axis[0].d2 != 0;
    pad->kick = stick.num_buttons > 0 && stick.button[0].b != 0;
    pad->hardKick = stick.num_buttons > 1 && stick.button[1].b != 0;
    return true;
}

// Allegro's Linux driver reads these device files.
bool joystickDeviceExists() {
    for (const char* path : {"/dev/input/js0", "/dev/js0"})
        if (access(path, R_OK) == 0) return true;
    return false;
}
} // namespace

bool (*readGamepad)(GamepadInput* pad) = readAllegroGamepad;
bool (*gamepadPresent)() = joystickDeviceExists;

bool startGamepad() {
    if (readGamepad == readAllegroGamepad && (install_joystick(JOY_TYPE_AUTODETECT) != 0 || num_joysticks < 1)) {
        std::fputs("kickmere: no gamepad found; its player stands still\n", stderr);
        return false;
    }
    gamepadStarted = true;
    return true;
}

void stopGamepad() { gamepadStarted = false; }

FrameInput sampleFrameInput() {
    FrameInput in;
    if (gamepadStarted && !readGamepad(&in.gamepad)) in.gamepad = GamepadInput();
    // Straight from the table: every frame reads every key.
    for (int32_t k = NoKey + 1; k < GAME_KEY_COUNT; ++k) in.keys[k] = key[ALLEGRO_KEYS[k]] != 0;
    in.mouseButtons = mouse_b;
    in.mouseTurnRight = mouseTurnRight.load() != 0;
    in.mouseTurnLeft = mouseTurnLeft.load() != 0;
    return in;
}

namespace {
// The samples still to take without motion; MOUSE_HELD while a screen is made.
constexpr int32_t MOUSE_HELD = -1;
std::atomic<int32_t> mouseSamplesToSettle{0};
// Set while the hook runs, so that holding can wait for it to finish.
std::atomic<bool> mouseSampleUnderWay{false};

void stopTurning() {
    mouseTurnRight = 0;
    mouseTurnLeft = 0;
}

// The turn flags from the cursor's motion since the sample before, which
// left it at last (-1: there was none, and the flags stay as they are).
void turnFrom(int last, int x) {
    if (last == -1) return;
    mouseTurnRight = x - last > MOUSE_TURN_THRESHOLD ? 1 : 0;
    mouseTurnLeft = last - x > MOUSE_TURN_THRESHOLD ? 1 : 0;
}

// One sample, then the cursor parked again; a sample that settles after a
// new screen takes no motion.
void sampleMouse() {
    int32_t settle = mouseSamplesToSettle.load();
    if (settle == MOUSE_HELD) {
        stopTurning();
        return;
    }
    if (settle > 0) {
        mouseSamplesToSettle.compare_exchange_strong(settle, settle - 1);
        stopTurning();
    } else {
        turnFrom(lastMouseX.load(), mouse_x);
    }
    position_mouse(MOUSE_PARK_X, MOUSE_PARK_Y);
    lastMouseX = mouse_x;
}
} // namespace

void mouseSampleHook() {
    // Both flags are sequentially consistent: either holdMouseSampling sees
    // this sample under way and waits, or this sample sees the hold.
    mouseSampleUnderWay = true;
    sampleMouse();
    mouseSampleUnderWay = false;
}

void holdMouseSampling() {
    mouseSamplesToSettle = MOUSE_HELD;
    while (mouseSampleUnderWay.load()) std::this_thread::yield();
}

void resumeMouseSampling() { mouseSamplesToSettle = MOUSE_SETTLE_SAMPLES; }

} // namespace kickmere
