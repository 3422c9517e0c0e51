/*
 * Shows the launcher's modal boxes: a text with an OK button, and a prompt for a host address. The
 * notice and error functions meet in showBox, which gives the text to messageBoxSink when one is
 * set and otherwise builds, centres, runs and destroys a window. askHostAddress takes its own box
 * through the same order but doesn't consult the sink. Both boxes wait in runModal until a
 * callback hides the window, and are destroyed only after that.
 */
#include "launcher/MessageBox.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include "launcher/Controls.h"
#include "session/DirectPlay.h"
#include "session/ResultWords.h"

namespace kickmere {

MessageBoxSink messageBoxSink = nullptr;

namespace {
const char* const DEFAULT_CAPTION = "Message";
const char* const ERROR_CAPTION = "Error";
const char* const OK_TEXT = "OK";
const char* const CANCEL_TEXT = "Cancel";

constexpr int BOX_FONT_SIZE = 11;
constexpr int MARGIN = 12;
constexpr int ICON_SIZE = 32;
constexpr int MIN_TEXT_WIDTH = 200;
constexpr int MAX_TEXT_WIDTH = 400;
constexpr int BUTTON_W = 75, BUTTON_H = 23;
constexpr int ADDRESS_W = 360, INPUT_H = 23;

// FLTK draws "@..." in a label as a symbol; the box shows the text as it is.
std::string literalLabel(const std::string& text) {
    // FLTK draws "@@" as a single '@', so "a@b" becomes "a@@b".
    std::string label;
    for (char c : text) {
        if (c == '@') label += '@';
        label += c;
    }
    return label;
}

void pressOk(Fl_Widget*, void* data) { static_cast<Fl_Window*>(data)->hide(); }

// Only this callback sets accepted, so each other way of closing the box counts as a cancel.
void acceptAddress(Fl_Widget*, void* data) {
    auto* box = static_cast<AddressBoxWindow*>(data);
    box->accepted = true;
    box->window->hide();
}

void cancelAddress(Fl_Widget*, void* data) { static_cast<AddressBoxWindow*>(data)->window->hide(); }

void runModal(Fl_Window* window) {
    showGameWindow(window);
    while (window->shown()) Fl::wait();
    sendWindowRequests();
}

void showBox(const std::string& text, const char* caption, bool alert) {
    // The sink gets the text before any '@' is doubled, and no window is made.
    if (messageBoxSink) {
        messageBoxSink(text, caption);
        return;
    }
    MessageBoxWindow box;
    box.build(text, caption, alert);
    box.centreOn(Fl::first_window());
    box.run();
    box.destroy();
}
} // namespace

void MessageBoxWindow::build(const std::string& text, const char* caption, bool alert) {
    // Keeps the new window from becoming a child of a group that is still open.
    Fl_Group::current(nullptr);
    const std::string label = literalLabel(text);
    // fl_measure uses the current font, so this must match the message's label font and size or
    // the text won't fit its box.
    fl_font(FL_HELVETICA, BOX_FONT_SIZE);
    // textW goes in as the width to wrap at and comes back as the width used. A text measured at
    // 150 by 14 is raised to 200 by 32; as an alert it makes a window 12 + 44 + 200 + 12 = 268
    // wide and 12 + 32 + 12 + 23 + 12 = 91 high.
    int textW = MAX_TEXT_WIDTH, textH = 0;
    fl_measure(label.c_str(), textW, textH, 1);
    textW = std::max(textW, MIN_TEXT_WIDTH);
    textH = std::max(textH, ICON_SIZE);
    const int iconW = alert ? ICON_SIZE + MARGIN : 0;
    const int w = MARGIN + iconW + textW + MARGIN;
    const int h = MARGIN + textH + MARGIN + BUTTON_H + MARGIN;
    window = new Fl_Window(w, h);
    window->copy_label(caption);
    if (alert) {
        icon = new Fl_Box(MARGIN, MARGIN, ICON_SIZE, ICON_SIZE, "!");
        icon->box(FL_THIN_UP_BOX);
        icon->labelfont(FL_TIMES_BOLD);
        icon->labelsize(ICON_SIZE - 8);
        icon->color(FL_WHITE);
        icon->labelcolor(FL_BLUE);
    }
    message = new Fl_Box(MARGIN + iconW, MARGIN, textW, textH);
    // The label is a local string, so the widget needs a copy of its own.
    message->copy_label(label.c_str());
    message->labelsize(BOX_FONT_SIZE);
    message->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
    ok = new Fl_Return_Button((w - BUTTON_W) / 2, h - MARGIN - BUTTON_H, BUTTON_W, BUTTON_H, OK_TEXT);
    ok->labelsize(BOX_FONT_SIZE);
    ok->callback(pressOk, window);
    window->end();
    window->set_modal();
}

void MessageBoxWindow::centreOn(Fl_Window* owner) { centreWindowOn(window, owner); }

void MessageBoxWindow::run() { runModal(window); }

// The window deletes its child widgets, so their pointers are only cleared. A second call deletes
// null, which does nothing.
void MessageBoxWindow::destroy() {
    delete window;
    window = nullptr;
    icon = message = nullptr;
    ok = nullptr;
}

void showMessageBox(const char* text) { showBox(text, DEFAULT_CAPTION, false); }

std::string errorBoxText(const std::string& what, int32_t code) { return resultText(what, code); }

void showErrorBox(const std::string& what, int32_t code) { showBox(errorBoxText(what, code), ERROR_CAPTION, true); }

// Shows the text as given, with no result code added.
void showErrorText(const std::string& text) { showBox(text, ERROR_CAPTION, true); }

void AddressBoxWindow::build() {
    Fl_Group::current(nullptr);
    const int w = MARGIN + ADDRESS_W + MARGIN;
    // One line of the prompt per line of its text.
    const int promptLines = 1 + int(std::count(HOST_ADDRESS_PROMPT, HOST_ADDRESS_PROMPT + std::strlen(HOST_ADDRESS_PROMPT), '\n'));
    // The prompt's single line break makes two lines, so this is 2 * 15 + 4 = 34. The field then
    // starts at 50 and the buttons at 85, in a window 120 high.
    const int promptH = promptLines * (BOX_FONT_SIZE + 4) + 4;
    const int inputY = MARGIN + promptH + 4;
    const int buttonY = inputY + INPUT_H + MARGIN;
    const int h = buttonY + BUTTON_H + MARGIN;
    window = new Fl_Window(w, h);
    window->copy_label(DPSP_ENET_NAME);
    // The prompt doesn't pass through literalLabel, so an '@' in it would be read as a symbol.
    prompt = new Fl_Box(MARGIN, MARGIN, ADDRESS_W, promptH, HOST_ADDRESS_PROMPT);
    prompt->labelsize(BOX_FONT_SIZE);
    prompt->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    input = new Fl_Input(MARGIN, inputY, ADDRESS_W, INPUT_H);
    input->textsize(BOX_FONT_SIZE);
    input->tooltip(HOST_ADDRESS_TIP);
    // Places the pair against the right margin: in a window 384 wide OK starts at 216 and Cancel
    // at 297, ending at 372.
    const int buttonsX = w - MARGIN - 2 * BUTTON_W - MARGIN / 2;
    ok = new Fl_Return_Button(buttonsX, buttonY, BUTTON_W, BUTTON_H, OK_TEXT);
    ok->labelsize(BOX_FONT_SIZE);
    // The callbacks get the struct rather than the window because OK has to record accepted, so
    // the struct must stay in place until the box closes.
    ok->callback(acceptAddress, this);
    cancel = new Fl_Button(buttonsX + BUTTON_W + MARGIN / 2, buttonY, BUTTON_W, BUTTON_H, CANCEL_TEXT);
    cancel->labelsize(BOX_FONT_SIZE);
    cancel->callback(cancelAddress, this);
    window->end();
    // Escape and the close box hide the window without OK: a cancel.
    window->callback(cancelAddress, this);
    window->set_modal();
}

void AddressBoxWindow::centreOn(Fl_Window* owner) { centreWindowOn(window, owner); }

bool AddressBoxWindow::run() {
    // Clears an OK left from an earlier run of the same box.
    accepted = false;
    input->take_focus();
    runModal(window);
    return accepted;
}

void AddressBoxWindow::destroy() {
    delete window;
    window = nullptr;
    prompt = nullptr;
    input = nullptr;
    ok = nullptr;
    cancel = nullptr;
}

bool askHostAddress(std::string* address) {
    AddressBoxWindow box;
    box.build();
    // It offers the address typed last time.
    box.input->value(address->c_str());
    box.centreOn(Fl::first_window());
    const bool accepted = box.run();
    // value() points into the field's own text, so it is copied out before destroy deletes the
    // field. A cancel leaves *address as it was.
    if (accepted) *address = box.input->value();
    box.destroy();
    return accepted;
}

} // namespace kickmere
