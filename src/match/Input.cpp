#include "match/Input.h"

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

int allegroKeyOf(GameKey gameKey) {
    switch (gameKey) {
    case KeyUp: return KEY_UP;
    case KeyDown: return KEY_DOWN;
    case KeyLeft: return KEY_LEFT;
    case KeyRight: return KEY_RIGHT;
    case KeyHome: return KEY_HOME;
    case KeyPageUp: return KEY_PGUP;
    case KeyInsert: return KEY_INSERT;
    case KeyEnd: return KEY_END;
    case KeyPadPlus: return KEY_PLUS_PAD;
    case KeyW: return KEY_W;
    case KeyX: return KEY_X;
    case KeyA: return KEY_A;
    case KeyD: return KEY_D;
    case KeyQ: return KEY_Q;
    case KeyE: return KEY_E;
    case KeyLeftControl: return KEY_LCONTROL;
    case KeyZ: return KEY_Z;
    case KeyF: return KEY_F;
    case KeyEscape: return KEY_ESC;
    case KeyP: return KEY_P;
    case KeySpace: return KEY_SPACE;
    case KeyF1: return KEY_F1;
    case NoKey:
    case GAME_KEY_COUNT: break;
    }
    return 0;
}

FrameInput sampleFrameInput() {
    FrameInput in;
    for (int32_t k = NoKey + 1; k < GAME_KEY_COUNT; ++k) in.keys[k] = key[allegroKeyOf(GameKey(k))] != 0;
    in.mouseButtons = mouse_b;
    in.mouseTurnRight = mouseTurnRight.load() != 0;
    in.mouseTurnLeft = mouseTurnLeft.load() != 0;
    return in;
}

void mouseSampleHook() {
    int last = lastMouseX.load();
    if (last != -1) {
        int x = mouse_x;
        if (x - last > MOUSE_TURN_THRESHOLD) {
            mouseTurnRight = 1;
            mouseTurnLeft = 0;
        } else if (last - x > MOUSE_TURN_THRESHOLD) {
            mouseTurnRight = 0;
            mouseTurnLeft = 1;
        } else {
            mouseTurnRight = 0;
            mouseTurnLeft = 0;
        }
    }
    position_mouse(MOUSE_PARK_X, MOUSE_PARK_Y);
    lastMouseX = mouse_x;
}

} // namespace kickmere
