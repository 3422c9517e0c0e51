// Helpers for the launcher's window tests: message boxes caught instead of
// shown, and bounded waits that pump FLTK's timers.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <FL/Fl.H>

#include "launcher/MessageBox.h"

namespace kickmere {
namespace testing {

struct ShownBox {
    std::string text, caption;
};

inline std::vector<ShownBox>& shownBoxes() {
    static std::vector<ShownBox> boxes;
    return boxes;
}

inline void catchBox(const std::string& text, const std::string& caption) {
    shownBoxes().push_back({text, caption});
}

inline void catchMessageBoxes() {
    shownBoxes().clear();
    messageBoxSink = catchBox;
}

// Polls every 50 ms until done() holds, at most limitMs; true when it did.
inline bool within(int limitMs, const std::function<bool()>& done) {
    for (int waited = 0; waited <= limitMs; waited += 50) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
}

} // namespace testing
} // namespace kickmere
