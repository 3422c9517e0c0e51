// The configuration window and the message box on a private X display, as
// players meet them: pictures read back from the screen, clicks and keys sent
// through the X server, and the hints a window manager reads.
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

// GoogleTest first: the X headers FLTK brings define None.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Input_Choice.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include "DirectPlayTestSupport.h"
#include "LauncherTestSupport.h"
#include "PrivateDisplay.h"
#include "launcher/ConfigDialog.h"
#include "launcher/Controls.h"
#include "launcher/MessageBox.h"
#include "match/MatchSettings.h"
#include "net/ConnectionInfo.h"
#include "render/GameWindow.h"

namespace kickmere {
namespace {

using testing::catchMessageBoxes;
using testing::shownBoxes;

// Lets FLTK handle what the X server sent for about ms milliseconds.
void pump(int ms) {
    // Fl::wait returns as soon as something happens, so a busy window gets its turns in less time:
    // 300 means 30 turns, not 300 milliseconds for sure.
    for (int waited = 0; waited < ms; waited += 10) Fl::wait(0.01);
    sendWindowRequests();
    Fl::wait(0);
}

// Runs an xdotool command against the private display (bounded by xdotool itself).
void xdotool(const std::string& arguments) {
    // The output is thrown away, so the command itself goes into the failure message. A failed
    // ASSERT returns from this function only; the calling test goes on, marked as failed.
    const std::string command = "xdotool " + arguments + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// The bounds of a set of pixels. It starts inside out, so that the first pixel taken in by min and
// max sets all four sides: (5,7) gives x0 = x1 = 5 and a width of 1.
struct Rect {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1; // x1, y1 inclusive
    bool empty() const { return x1 < x0; }
    int width() const { return empty() ? 0 : x1 - x0 + 1; }
    // An empty Rect passes as inside, so callers must also check for ink by empty() or width().
    bool inside(int x, int y, int w, int h) const { return x0 >= x && y0 >= y && x1 < x + w && y1 < y + h; }
    // Sides that only touch do not meet: ink ending at x1 = 9 is clear of a control starting at
    // 10.
    bool meets(int x, int y, int w, int h) const { return !empty() && x0 < x + w && x < x1 + 1 && y0 < y + h && y < y1 + 1; }
};

std::string describe(const Rect& r) {
    return "(" + std::to_string(r.x0) + "," + std::to_string(r.y0) + ")-(" + std::to_string(r.x1) + "," +
           std::to_string(r.y1) + ")";
}

// Each test gets a real configuration window on the private display and reaches it in two ways:
// through the dialog's own members, and through xdotool as a player would. Pictures taken before
// and after a change show which pixels a text covers.
struct WindowsTest : ::testing::Test {
    ConfigDialog dialog;
    ConnectionInfo info;
    Event receive;

    void SetUp() override {
        ASSERT_TRUE(testing::startPrivateDisplay());
        testing::useOwnDiscoveryPort();
        catchMessageBoxes();
        // The settings are global, and an earlier test in this process may have changed them.
        matchSettings = MatchSettings();
        info.receiveEvent = &receive;
        dialog.build();
        // No host address typed: the sessions of this network are listed.
        dialog.askAddress = [](std::string* address) {
            address->clear();
            return true;
        };
        dialog.open(&info);
        dialog.show();
        pump(300);
        // Nothing has the keyboard, so that no text cursor shows in the pictures.
        Fl::focus(nullptr);
        pump(50);
    }
    void TearDown() override {
        dialog.destroy();
        if (info.directPlay) {
            info.directPlay->Close();
            info.directPlay->Release();
        }
        pump(50);
    }

    unsigned long windowId() { return static_cast<unsigned long>(fl_xid(dialog.window)); }

    // The window's picture as the X server holds it, three bytes a pixel.
    std::vector<uchar> picture() {
        // A widget changed by the caller is only marked for redrawing; the pump gets it drawn
        // before the pixels are read.
        dialog.window->redraw();
        pump(50);
        // fl_read_image reads the current window and, given no buffer, makes one with new[] that
        // must be deleted here.
        dialog.window->make_current();
        uchar* pixels = fl_read_image(nullptr, 0, 0, dialog.window->w(), dialog.window->h());
        std::vector<uchar> copy(pixels, pixels + 3 * dialog.window->w() * dialog.window->h());
        delete[] pixels;
        return copy;
    }
    // Where two pictures of the window differ.
    Rect difference(const std::vector<uchar>& a, const std::vector<uchar>& b) {
        // Both pictures must have the window's present size. Rows follow each other without gaps:
        // in a window 400 wide, pixel (2,1) starts at byte 3 * 402 = 1206.
        Rect r;
        const int w = dialog.window->w(), h = dialog.window->h();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const size_t i = 3 * (size_t(y) * w + x);
                if (a[i] == b[i] && a[i + 1] == b[i + 1] && a[i + 2] == b[i + 2]) continue;
                r.x0 = std::min(r.x0, x), r.y0 = std::min(r.y0, y);
                r.x1 = std::max(r.x1, x), r.y1 = std::max(r.y1, y);
            }
        return r;
    }
    // The ink of a widget's label: the window with it, less the window without.
    Rect labelInk(Fl_Widget* widget) {
        // Copied first, as the widget's own label pointer is replaced below. copy_label then gives
        // the widget its own copy, since text ends with this function.
        const std::string text = widget->label();
        const std::vector<uchar> with = picture();
        widget->label("");
        const std::vector<uchar> without = picture();
        widget->copy_label(text.c_str());
        return difference(with, without);
    }
    double textWidth(const std::string& text, int size) {
        // fl_width measures in the font set last. The & is left out because FLTK draws it as an
        // underline below the next letter, not as a character.
        fl_font(FL_HELVETICA, size);
        std::string shown;
        for (char c : text)
            if (c != '&') shown += c;
        return fl_width(shown.c_str());
    }
    int providerNamed(const std::string& text) {
        for (int i = 0; i < dialog.providers.size(); ++i)
            if (dialog.providers.texts[i] == text) return i;
        return -1;
    }
    void chooseNetworkProvider() {
        dialog.providers.select(providerNamed(DPSP_ENET_NAME));
        dialog.providerList->do_callback();
    }
    bool refreshUntil(size_t count) {
        // The count must match exactly, so a session too many also keeps the wait going until
        // within gives up.
        return testing::within(6000, [&] {
            dialog.refreshSessionList();
            pump(20);
            return dialog.sessions.texts.size() == count;
        });
    }
    void clickAt(int x, int y) {
        // With --window the pointer's place is counted from the window's corner, as FLTK counts
        // widget positions, so x and y need no conversion.
        xdotool("mousemove --window " + std::to_string(windowId()) + " " + std::to_string(x) + " " +
                std::to_string(y) + " click 1");
        pump(200);
    }
};

TEST_F(WindowsTest, EveryLabelShowsWholeWithoutTouchingAnotherControl) {
    std::vector<Fl_Widget*> labelled = {dialog.ballLabel,     dialog.fieldLabel,    dialog.computerLabel,
                                        dialog.keypadHuman,   dialog.keyboardHuman, dialog.mouseHuman,
                                        dialog.continuousPlay, dialog.standalone,   dialog.host,
                                        dialog.join,          dialog.goalsLabel,    dialog.minutesLabel,
                                        dialog.nameLabel,     dialog.keysButton};
    for (Fl_Widget* widget : labelled) {
        const std::string text = widget->label();
        const Rect ink = labelInk(widget);
        // No ink at all would pass the two place checks below.
        ASSERT_FALSE(ink.empty()) << text;
        EXPECT_TRUE(ink.inside(0, 0, dialog.window->w(), dialog.window->h())) << text << " " << describe(ink);
        // The ink can be a little narrower than fl_width, which includes the blank space at both
        // ends of the text; 3 pixels allow for that.
        EXPECT_GE(ink.width(), textWidth(text, widget->labelsize()) - 3) << text << " is cut";
        for (int i = 0; i < dialog.window->children(); ++i) {
            Fl_Widget* other = dialog.window->child(i);
            if (other == widget) continue;
            EXPECT_FALSE(ink.meets(other->x(), other->y(), other->w(), other->h()))
                << text << " " << describe(ink) << " runs into the control at " << other->x() << "," << other->y();
        }
    }
}

TEST_F(WindowsTest, EveryEntryOfEveryListShowsWhole) {
    for (Fl_Choice* list : {dialog.fieldList, dialog.ballList, dialog.providerList}) {
        const int chosen = list->value();
        // size() counts the terminator at the end of the menu too.
        for (int i = 0; i < list->size() - 1; ++i) {
            const std::string text = list->menu()[i].label();
            list->value(i);
            const std::vector<uchar> with = picture();
            // The entry stays chosen but loses its text, so the two pictures differ only by the
            // text. The copy in text puts it back before the next entry.
            list->replace(i, "");
            const std::vector<uchar> without = picture();
            list->replace(i, text.c_str());
            const Rect ink = difference(with, without);
            EXPECT_TRUE(ink.inside(list->x(), list->y(), list->w(), list->h())) << text << " " << describe(ink);
            // Also catches an entry that drew nothing, which inside() lets through.
            EXPECT_GE(ink.width(), textWidth(text, list->textsize()) - 3) << text << " is cut";
        }
        list->value(chosen);
    }
    // The editable boxes: their entries, and a three-digit number typed in.
    for (Fl_Input_Choice* box : {dialog.computerBox, dialog.keypadSide, dialog.keyboardSide}) {
        std::vector<std::string> texts = {"abc", "100"};
        for (int i = 0; i < box->menubutton()->size() - 1; ++i) texts.push_back(box->menubutton()->menu()[i].label());
        const std::string kept = box->value();
        for (const std::string& text : texts) {
            box->value(text.c_str());
            const std::vector<uchar> with = picture();
            box->value("");
            const std::vector<uchar> without = picture();
            const Rect ink = difference(with, without);
            Fl_Input* field = box->input();
            // Measured against the text field, not the whole box: text under the drop-down button
            // would be cut.
            EXPECT_TRUE(ink.inside(field->x(), field->y(), field->w(), field->h())) << text << " " << describe(ink);
            EXPECT_GE(ink.width(), textWidth(text, box->textsize()) - 3) << text << " is cut";
        }
        box->value(kept.c_str());
    }
}

// Which control a focused widget belongs to: an editable box's text field and
// drop-down button are parts of one control.
Fl_Widget* controlOf(Fl_Widget* widget) {
    // The text field and the button are direct children of the box, so one step up is enough. Null
    // comes back as null.
    if (widget && widget->parent() && dynamic_cast<Fl_Input_Choice*>(widget->parent())) return widget->parent();
    return widget;
}

TEST_F(WindowsTest, TabVisitsEachEnabledControlOnce) {
    // Keys go to the window with the X focus; --sync waits until it has it, so the first Tab is
    // not lost.
    xdotool("windowfocus --sync " + std::to_string(windowId()));
    dialog.standalone->take_focus();
    pump(50);
    std::vector<Fl_Widget*> stops;
    // The round should take 16 presses, 15 stops and the return to standalone. The limit of 30
    // ends a round that never comes back, and stops then fails to match.
    for (int press = 0; press < 30; ++press) {
        xdotool("key Tab");
        pump(60);
        Fl_Widget* focused = Fl::focus();
        ASSERT_NE(focused, nullptr);
        // Checked before controlOf, which would count the button as its box and hide the extra
        // stop.
        for (Fl_Input_Choice* box : {dialog.computerBox, dialog.keypadSide, dialog.keyboardSide, dialog.mouseSide})
            ASSERT_NE(focused, box->menubutton()) << "a drop-down button took a Tab stop after " << stops.size();
        if (controlOf(focused) == dialog.standalone) break;
        stops.push_back(controlOf(focused));
    }
    // host, join and mouseSide are not in the list: Tab has to pass them by.
    const std::vector<Fl_Widget*> expected = {
        dialog.keypadHuman, dialog.keyboardHuman, dialog.mouseHuman,  dialog.fieldList,
        dialog.ballList,    dialog.computerBox,   dialog.providerList, dialog.sessionList,
        dialog.keypadSide,  dialog.keyboardSide,  dialog.continuousPlay, dialog.goalsBox,
        dialog.minutesBox,  dialog.nameBox,       dialog.keysButton};
    EXPECT_EQ(stops, expected);
}

TEST_F(WindowsTest, TheWindowHasMinimiseAndMaximiseBoxesButNoSizingBorder) {
    XSizeHints hints;
    long supplied = 0;
    ASSERT_NE(XGetWMNormalHints(fl_display, fl_xid(dialog.window), &hints, &supplied), 0);
    // A window whose largest size equals its smallest counts as fixed, so one of these must hold:
    // no largest size given, one larger than the smallest, or 0.
    const bool maximisable = !(hints.flags & PMaxSize) || hints.max_width > hints.min_width ||
                             hints.max_width == 0;
    EXPECT_TRUE(maximisable) << hints.min_width << "x" << hints.min_height << " to " << hints.max_width << "x"
                             << hints.max_height;

    const Atom property = XInternAtom(fl_display, "_MOTIF_WM_HINTS", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Five items are asked for: flags, functions, decorations, input mode and status. The flags
    // say which of the next two are set.
    ASSERT_EQ(XGetWindowProperty(fl_display, fl_xid(dialog.window), property, 0, 5, False, AnyPropertyType, &type,
                                 &format, &count, &after, &data),
              Success);
    ASSERT_EQ(count, 5u);
    const long* motif = reinterpret_cast<const long*>(data);
    // With the "all" bit set, the bits named are the ones taken away.
    auto granted = [](long bits, long all) { return (bits & 1) ? (all & ~bits) : bits; };
    // Functions of 3, all but resize, become 0x3E & ~3 = 0x3C: resize (2) is gone, minimise (8)
    // and maximise (16) stay.
    const long functions = granted(motif[0] & 1 ? motif[1] : 0x3F, 0x3E);
    const long decorations = granted(motif[0] & 2 ? motif[2] : 0x7F, 0x7E);
    XFree(data);
    EXPECT_TRUE(functions & 8) << "minimise";
    EXPECT_TRUE(functions & 16) << "maximise";
    EXPECT_FALSE(functions & 2) << "resize";
    EXPECT_TRUE(decorations & 32) << "minimise box";
    EXPECT_TRUE(decorations & 64) << "maximise box";
    EXPECT_FALSE(decorations & 4) << "sizing border";
}

// The class and the icon by which a desktop groups the window with the match
// window and the game's menu entry.
TEST_F(WindowsTest, TheWindowHasTheGamesClassAndIcon) {
    XClassHint hint{};
    ASSERT_NE(XGetClassHint(fl_display, fl_xid(dialog.window), &hint), 0);
    const std::string name = hint.res_name ? hint.res_name : "", group = hint.res_class ? hint.res_class : "";
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    EXPECT_EQ(name, "kickmere");
    EXPECT_EQ(group, "kickmere");

    const Atom property = XInternAtom(fl_display, "_NET_WM_ICON", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length is counted in 32-bit items, not bytes; the 32 by 32 icon alone takes 2 + 1024 =
    // 1026.
    ASSERT_EQ(XGetWindowProperty(fl_display, fl_xid(dialog.window), property, 0, 1 << 16, False, XA_CARDINAL, &type,
                                 &format, &count, &after, &data),
              Success);
    // Per size: width, height, then the pixels; as the match window offers them.
    const std::vector<unsigned long> icon = iconAsNetWmIcon();
    const std::vector<unsigned long> offered(reinterpret_cast<const unsigned long*>(data),
                                             reinterpret_cast<const unsigned long*>(data) + count);
    XFree(data);
    ASSERT_EQ(offered.size(), icon.size());
    EXPECT_EQ(offered[0], 32u);
    EXPECT_EQ(offered[2 + 32 * 32], 64u);
    // Xlib hands each 32-bit item back in a long, sign-extended.
    int differing = 0;
    // An opaque black pixel 0xFF000000 arrives in a 64-bit long as 0xFFFFFFFFFF000000; the mask
    // takes the upper half off.
    for (size_t i = 0; i < icon.size(); ++i) differing += (offered[i] & 0xFFFFFFFFu) != icon[i];
    EXPECT_EQ(differing, 0);
}

TEST_F(WindowsTest, AClickOnTheEmptyPartOfTheSessionListKeepsTheSelection) {
    chooseNetworkProvider();
    testing::Peer first, second;
    ASSERT_EQ(first.host(GAME_APP_GUID, "Alpha"), DP_OK);
    ASSERT_EQ(second.host(GAME_APP_GUID, "Bravo"), DP_OK);
    ASSERT_TRUE(refreshUntil(2));
    Fl_Hold_Browser* list = dialog.sessionList;
    // Assumes a line is the text size plus 4. At size 14 that is 18, so the first click lands 2 +
    // 18 + 9 = 29 pixels down, in the middle of the second line.
    const int lineHeight = list->textsize() + 4;
    clickAt(list->x() + 20, list->y() + 2 + lineHeight + lineHeight / 2); // the second line
    ASSERT_EQ(dialog.sessions.selected(), 1);
    clickAt(list->x() + 20, list->y() + list->h() - 8); // below the last line
    EXPECT_EQ(dialog.sessions.selected(), 1);
    // A browser counts its lines from 1, selected() from 0: both mean the second line.
    EXPECT_EQ(list->value(), 2) << "the list shows the selection";
    dialog.refreshSessionList();
    EXPECT_EQ(dialog.sessions.selected(), 1);
    dialog.command(ID_JOIN);
    // The message is built only when the check fails, so front() is not called on an empty list.
    EXPECT_TRUE(shownBoxes().empty()) << shownBoxes().front().text;
    EXPECT_EQ(dialog.result, 1);
}

TEST_F(WindowsTest, TheSessionListKeepsItsScrollPositionAcrossRefreshes) {
    chooseNetworkProvider();
    // There must be more sessions than the list has room for, or the wheel has nothing to scroll.
    const int sessions = 16;
    std::vector<testing::Peer> peers(sessions);
    for (int i = 0; i < sessions; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "Session %02d", i);
        ASSERT_EQ(peers[i].host(GAME_APP_GUID, name), DP_OK);
    }
    ASSERT_TRUE(refreshUntil(sessions));
    Fl_Hold_Browser* list = dialog.sessionList;
    // Button 5 is the wheel turned down, one notch a click.
    xdotool("mousemove --window " + std::to_string(windowId()) + " " + std::to_string(list->x() + 30) + " " +
            std::to_string(list->y() + 30) + " click 5 click 5 click 5");
    pump(200);
    const int scrolled = list->position();
    // At position 0 the comparison below would pass even if a refresh jumped to the top.
    ASSERT_GT(scrolled, 0) << "the wheel scrolled the list";
    const std::vector<uchar> before = picture();
    for (int refresh = 0; refresh < 2; ++refresh) {
        dialog.refreshSessionList();
        pump(50);
    }
    EXPECT_EQ(list->position(), scrolled);
    EXPECT_TRUE(difference(before, picture()).empty()) << "the list looks as it did";
}

TEST_F(WindowsTest, ErrorBoxesHaveAnOkButtonAndOpenCentred) {
    // Over the configuration window, wherever the pointer is.
    xdotool("mousemove 2 2");
    dialog.window->position(40, 30);
    pump(100);
    MessageBoxWindow box;
    box.build("Could not join session because of error 0x80004005", "Error", true);
    box.centreOn(dialog.window);
    box.window->show();
    pump(200);
    EXPECT_STREQ(box.window->label(), "Error");
    EXPECT_STREQ(box.ok->label(), "OK");
    // Half pixels are why 1 is allowed: a box 300 wide over a window 401 wide can only sit half a
    // pixel off centre.
    EXPECT_NEAR(box.window->x() + box.window->w() / 2.0, 40 + dialog.window->w() / 2.0, 1);
    EXPECT_NEAR(box.window->y() + box.window->h() / 2.0, 30 + dialog.window->h() / 2.0, 1);
    // Enter answers it, as its only button.
    xdotool("windowfocus --sync " + std::to_string(static_cast<unsigned long>(fl_xid(box.window))));
    xdotool("key Return");
    pump(200);
    EXPECT_FALSE(box.window->shown());
    box.destroy();

    // Without a window to belong to: the middle of the screen.
    MessageBoxWindow alone;
    alone.build("Could not start from the lobby because of error 0x88770F0A", "Error", true);
    // This box is never shown: centreOn sets its position without that.
    alone.centreOn(nullptr);
    EXPECT_NEAR(alone.window->x() + alone.window->w() / 2.0, Fl::w() / 2.0, 1);
    EXPECT_NEAR(alone.window->y() + alone.window->h() / 2.0, Fl::h() / 2.0, 1);
    alone.destroy();
}

TEST_F(WindowsTest, TheAddressBoxOpensCentredAndAnswersEnterAndEscape) {
    xdotool("mousemove 2 2");
    dialog.window->position(40, 30);
    pump(100);
    const struct {
        const char* keys;
        bool accepted;
        const char* address;
    } cases[] = {
        {"type --delay 20 127.0.0.1:28711", true, "127.0.0.1:28711"},
        {"key Escape", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        AddressBoxWindow box;
        box.build();
        box.centreOn(dialog.window);
        box.window->show();
        // The typed address goes to the widget with FLTK's focus, once the window has the X focus.
        box.input->take_focus();
        pump(200);
        EXPECT_STREQ(box.window->label(), DPSP_ENET_NAME);
        EXPECT_NEAR(box.window->x() + box.window->w() / 2.0, 40 + dialog.window->w() / 2.0, 1);
        EXPECT_NEAR(box.window->y() + box.window->h() / 2.0, 30 + dialog.window->h() / 2.0, 1);
        xdotool("windowfocus --sync " + std::to_string(static_cast<unsigned long>(fl_xid(box.window))));
        xdotool(c.keys);
        pump(200);
        // Escape has closed the box by itself; only a typed address needs Return.
        if (c.accepted) {
            xdotool("key Return");
            pump(200);
        }
        EXPECT_FALSE(box.window->shown());
        EXPECT_EQ(box.accepted, c.accepted);
        if (c.accepted) {
            EXPECT_STREQ(box.input->value(), c.address);
        }
        box.destroy();
    }
}

TEST_F(WindowsTest, TheAddressBoxShowsItsWholePromptSayingWhichAddressIsWhich) {
    AddressBoxWindow box;
    box.build();
    box.window->show();
    pump(100);
    fl_font(box.prompt->labelfont(), box.prompt->labelsize());
    int w = 0, h = 0;
    // With w at 0 fl_measure does not wrap, so w and h are what the prompt takes with its own line
    // breaks in the font just set.
    fl_measure(box.prompt->label(), w, h, 0);
    EXPECT_LE(w, box.prompt->w());
    EXPECT_LE(h, box.prompt->h());
    EXPECT_LE(box.prompt->y() + box.prompt->h(), box.input->y());
    EXPECT_NE(std::string(box.prompt->label()).find(DIRECTORY_PREFIX), std::string::npos);
    EXPECT_NE(std::string(box.input->tooltip()).find(DIRECTORY_PREFIX), std::string::npos);
    box.destroy();
}

} // namespace
} // namespace kickmere
