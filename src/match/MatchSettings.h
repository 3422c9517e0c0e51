// What the user chose in the configuration dialog. One writer (the dialog, as
// it closes), read by the program entry and once at match start.
#pragma once

#include <cstdint>

#include "players/Controller.h"
#include "world/Field.h"

namespace kickmere {

struct MatchSettings {
    int32_t keypadSide = 0;   // side counted from 1 for the cursor-key human; 0 = none
    int32_t keyboardSide = 0; // the same for the letter-key human
    int32_t mouseSide = 0;    // the same for the mouse human
    int32_t gamepadSide = 0;  // the same for the gamepad human (offered only when a gamepad is found)
    FieldShape fieldShape = Rectangular;
    int32_t ballCount = 0;
    int32_t minComputerPlayers = 0;
    bool continuousPlay = false;
    bool networked = true;
    KeyBindings keys; // the two key sets' keys

    // The values a configuration dialog left at its defaults stores.
    static MatchSettings dialogDefaults();
    // The humans ticked: the devices with a side.
    int32_t humans() const;
    // The seats a joining machine asks for: one for each human ticked, at
    // least one (the dialog's defaults tick two).
    int32_t seatsToAsk() const;
};

// The process-wide record; every integer is 0 until the dialog stores its values.
extern MatchSettings matchSettings;

} // namespace kickmere
