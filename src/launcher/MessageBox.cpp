#include "launcher/MessageBox.h"

#include <cstdio>

#include <FL/Fl.H>
#include <FL/fl_ask.H>

#include "session/DirectPlay.h"

namespace kickmere {

MessageBoxSink messageBoxSink = nullptr;

namespace {
const char* const DEFAULT_CAPTION = "Message";
const char* const ERROR_CAPTION = "Error";

void showBox(const std::string& text, const char* caption, bool alert) {
    if (messageBoxSink) {
        messageBoxSink(text, caption);
        return;
    }
    fl_message_title(caption);
    // The text is passed as an argument, never as the format.
    if (alert)
        fl_alert("%s", text.c_str());
    else
        fl_message("%s", text.c_str());
}
} // namespace

void showMessageBox(const char* text) { showBox(text, DEFAULT_CAPTION, false); }

std::string errorBoxText(const char* format, int32_t code) {
    char text[MAX_ERROR_TEXT + 1];
    std::snprintf(text, sizeof text, format, static_cast<unsigned>(code));
    return text;
}

void showErrorBox(const char* format, int32_t code) { showBox(errorBoxText(format, code), ERROR_CAPTION, true); }

void showErrorText(const std::string& text) { showBox(text, ERROR_CAPTION, true); }

bool askHostAddress(std::string* address) {
    fl_message_title(DPSP_ENET_NAME);
    const char* typed = fl_input("%s", "", HOST_ADDRESS_PROMPT);
    if (!typed) return false;
    *address = typed;
    return true;
}

} // namespace kickmere
