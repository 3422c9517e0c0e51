// The configuration window without a display: controls built, callbacks fired.
#include <cstring>
#include <string>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// GoogleTest first: the X headers FLTK brings define None.
#include <gtest/gtest.h>

#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Input_Choice.H>
#include <FL/Fl_Window.H>

#include "DirectPlayTestSupport.h"
#include "DirectoryProcess.h"
#include "LauncherTestSupport.h"
#include "launcher/ConfigDialog.h"
#include "launcher/Names.h"
#include "match/MatchSettings.h"
#include "net/ConnectionInfo.h"
#include "net/Exchange.h"
#include "session/ResultWords.h"

namespace kickmere {
namespace {

using testing::catchMessageBoxes;
using testing::shownBoxes;
using testing::within;

// Stands in for the maker of the session object and fails as if memory had run out. The pointer is
// cleared, so the caller gets no object along with the error.
int32_t failToMake(DirectPlay** out) {
    *out = nullptr;
    return E_OUTOFMEMORY;
}
// The same hook answering that the user cancelled, a result the dialog must treat without an error
// box.
int32_t cancelMaking(DirectPlay** out) {
    *out = nullptr;
    return DPERR_USERCANCEL;
}

// What the provider's address box answers: the typed text, or a cancel.
std::string typedAddress;
// These answers and counts are globals because the hook is a plain function without access to the
// fixture. SetUp resets the cancel flag and the count.
bool addressCancelled = false;
int addressAsked = 0;
std::string addressOffered;
// Records what the box would have offered before overwriting it. On a cancel it returns false and
// leaves the caller's address untouched.
bool answerAddress(std::string* address) {
    ++addressAsked;
    addressOffered = *address;
    if (addressCancelled) return false;
    *address = typedAddress;
    return true;
}

// Builds the window without showing it and replaces what would wait for a user: message boxes are
// caught and the address question is answered by a function. Tests call open themselves, so they
// can first change hooks or kept settings, which open reads.
struct DialogTest : ::testing::Test {
    ConfigDialog dialog;
    ConnectionInfo info;
    Event receive;

    void SetUp() override {
        testing::useOwnDiscoveryPort();
        catchMessageBoxes();
        // The settings are a global the dialog writes to, so values stored by an earlier test have
        // to go.
        matchSettings = MatchSettings();
        info.receiveEvent = &receive;
        dialog.build();
        typedAddress.clear();
        addressCancelled = false;
        addressAsked = 0;
        dialog.askAddress = answerAddress;
    }
    void TearDown() override {
        dialog.destroy();
        // A successful host or join moves the session object from the dialog to info, and from
        // then on the fixture must close and release it. Destroying the dialog does not cover it.
        if (info.directPlay) {
            info.directPlay->Close();
            info.directPlay->Release();
        }
    }

    void open() { dialog.open(&info); }
    // Setting a value in FLTK does not fire the callback, so it is called here as a click would.
    void tick(Fl_Check_Button* box, bool ticked) {
        box->value(ticked ? 1 : 0);
        box->do_callback();
    }
    // Selecting alone changes just the list; the callback is what binds the provider and asks for
    // the address.
    void chooseProvider(int position) {
        dialog.providers.select(position);
        dialog.providerList->do_callback();
    }
    // Looks the position up by text because the list is sorted. Gives -1 when the text is not
    // listed.
    int providerNamed(const std::string& text) {
        for (int i = 0; i < dialog.providers.size(); ++i)
            if (dialog.providers.texts[i] == text) return i;
        return -1;
    }
    std::vector<std::string> sessionNames() {
        return dialog.sessions.texts;
    }
    // Gives an empty string when no session is selected.
    std::string selectedSessionName() {
        int position = dialog.sessions.selected();
        return position >= 0 ? dialog.sessions.texts[position] : "";
    }
    // Chooses the network provider and joins the one session host hosts.
    void joinHostedSession(testing::Peer& host) {
        // The provider has to be bound before the session can be listed, and the session listed
        // before Join has something to join. A failed ASSERT here leaves this helper alone, so
        // callers wrap it in ASSERT_NO_FATAL_FAILURE.
        chooseProvider(providerNamed(DPSP_ENET_NAME));
        ASSERT_EQ(host.host(GAME_APP_GUID, "Pitch"), DP_OK);
        ASSERT_EQ(host.createPlayer("keeper"), DP_OK);
        ASSERT_TRUE(refreshUntil(1));
        dialog.join->do_callback();
        ASSERT_EQ(dialog.result, 1) << (shownBoxes().empty() ? "" : shownBoxes()[0].text);
    }
    // Refreshes as the timer would until the list shows count sessions (at most 4 s).
    bool refreshUntil(size_t count) {
        // Replies arrive some time after a refresh asks for them, so the list is refreshed again
        // and again until the count fits.
        return within(4000, [&] {
            dialog.refreshSessionList();
            return sessionNames().size() == count;
        });
    }
};

// Places are given in dialog units and turned into pixels by unitsAcross and unitsDown. FLTK moves
// the focus through a window's children in the order they were added, so the order of this table
// is the expected tab order.
TEST_F(DialogTest, ControlsSitAtTheirPlacesInTabOrder) {
    struct Place {
        int id, x, y, w;
        // Null where the label is not checked here.
        const char* text;
    };
    const Place places[] = {
        {ID_STANDALONE, 119, 137, 50, "&Standalone"},   {ID_KEYPAD_HUMAN, 7, 7, 69, "Human - Key&Pad"},
        {ID_KEYBOARD_HUMAN, 7, 20, 76, "Human - Key&Board"}, {ID_MOUSE_HUMAN, 7, 34, 72, "Human - &Mouse"},
        {ID_FIELD_LIST, 204, 7, 62, nullptr},           {ID_BALL_LIST, 240, 23, 26, nullptr},
        {ID_COMPUTER_BOX, 240, 39, 26, nullptr},        {ID_PROVIDER_LIST, 7, 54, 174, nullptr},
        {ID_SESSION_LIST, 7, 74, 172, nullptr},         {ID_HOST, 7, 137, 50, "&Host"},
        {ID_JOIN, 63, 137, 50, "&Join"},                {ID_KEYPAD_SIDE, 96, 4, 28, nullptr},
        {ID_KEYBOARD_SIDE, 96, 19, 28, nullptr},        {ID_MOUSE_SIDE, 96, 33, 28, nullptr},
        {ID_CONTINUOUS_PLAY, 195, 75, 67, "Continuous Play"},
    };
    // Starts below the first possible index. Indexes need only rise, so other widgets may stand
    // between the listed ones.
    int lastIndex = -1;
    for (const Place& p : places) {
        Fl_Widget* w = dialog.control(p.id);
        ASSERT_NE(w, nullptr) << p.id;
        EXPECT_EQ(w->x(), unitsAcross(p.x)) << p.id;
        EXPECT_EQ(w->y(), unitsDown(p.y)) << p.id;
        EXPECT_EQ(w->w(), unitsAcross(p.w)) << p.id;
        if (p.text) {
            EXPECT_STREQ(w->label(), p.text) << p.id;
        }
        int index = dialog.window->find(w);
        EXPECT_GT(index, lastIndex) << p.id;
        lastIndex = index;
    }
    EXPECT_STREQ(dialog.window->label(), "Kickmere v1.0 - Configuration");
    EXPECT_EQ(dialog.window->w(), 414);
    EXPECT_EQ(dialog.window->h(), 258);
    EXPECT_EQ(dialog.sessionList->h(), unitsDown(57));
    EXPECT_STREQ(dialog.ballLabel->label(), "&Number of Balls:");
    EXPECT_STREQ(dialog.fieldLabel->label(), "&Field:");
    EXPECT_STREQ(dialog.computerLabel->label(), "&AI Players (min):");
}

// Position 1 of the ball list means 2 balls, as the entries start at 1. The computer counts are
// written with two digits, so sorting them as text also sorts them as numbers; unpadded, 10 would
// come before 2.
TEST_F(DialogTest, OpensWithItsListsFilledAndSelected) {
    open();
    EXPECT_EQ(dialog.balls.texts, (std::vector<std::string>{"1", "2", "3", "4", "5"}));
    EXPECT_EQ(dialog.balls.selected(), 1);
    EXPECT_EQ(dialog.fields.texts, (std::vector<std::string>{"Rectangular", "Round, 3 goals", "Round, 4 goals"}));
    EXPECT_EQ(dialog.fields.selected(), 0);
    ASSERT_EQ(dialog.computers.size(), 17);
    EXPECT_EQ(dialog.computers.texts.front(), "00");
    EXPECT_EQ(dialog.computers.texts.back(), "16");
    EXPECT_STREQ(dialog.computerBox->value(), "06");
    for (SortedMenu* sides : {&dialog.keypadSides, &dialog.keyboardSides, &dialog.mouseSides})
        EXPECT_EQ(sides->texts, (std::vector<std::string>{"Blue", "Red"}));
    EXPECT_STREQ(dialog.keypadSide->value(), "Red");
    EXPECT_STREQ(dialog.keyboardSide->value(), "Blue");
    EXPECT_STREQ(dialog.mouseSide->value(), "Red");
    EXPECT_TRUE(dialog.keypadHuman->value());
    EXPECT_TRUE(dialog.keyboardHuman->value());
    EXPECT_FALSE(dialog.mouseHuman->value());
    EXPECT_TRUE(dialog.continuousPlay->value());
    // Placeholder first (it sorts before letters), carrying nothing; the provider carries its data.
    ASSERT_EQ(dialog.providers.size(), 2);
    EXPECT_EQ(dialog.providers.texts[0], PROVIDER_PLACEHOLDER);
    EXPECT_EQ(dialog.providers.data[0], nullptr);
    EXPECT_EQ(dialog.providers.selected(), 0);
    EXPECT_EQ(dialog.providers.texts[1], DPSP_ENET_NAME);
    EXPECT_NE(dialog.providers.data[1], nullptr);
    // The provider's '/' is text, not a submenu.
    EXPECT_STREQ(dialog.providerList->menu()[1].label(), DPSP_ENET_NAME);
    EXPECT_FALSE(dialog.providerList->menu()[1].submenu());
    EXPECT_FALSE(dialog.host->active());
    EXPECT_FALSE(dialog.join->active());
    EXPECT_TRUE(dialog.keypadSide->active());
    EXPECT_TRUE(dialog.keyboardSide->active());
    // The mouse is not ticked at first, so its side box is inactive although it already shows a
    // side.
    EXPECT_FALSE(dialog.mouseSide->active());
    EXPECT_FALSE(dialog.refreshRunning());
    EXPECT_TRUE(shownBoxes().empty());
}

// Host and Join do nothing while no provider is bound: the result stays DIALOG_OPEN and no
// settings are needed. Standalone then ends the dialog with 1 and stores the settings.
TEST_F(DialogTest, DefaultsStoreWhatTheMatchTakesAsTheDialogsDefaults) {
    open();
    dialog.command(ID_HOST); // no provider bound: nothing happens
    dialog.command(ID_JOIN);
    EXPECT_EQ(dialog.result, DIALOG_OPEN);
    dialog.standalone->do_callback();
    EXPECT_EQ(dialog.result, 1);
    MatchSettings expected = MatchSettings::dialogDefaults();
    // Standalone play differs from the dialog's defaults in this one field.
    expected.networked = false;
    EXPECT_EQ(matchSettings.keypadSide, expected.keypadSide);
    EXPECT_EQ(matchSettings.keyboardSide, expected.keyboardSide);
    EXPECT_EQ(matchSettings.mouseSide, expected.mouseSide);
    EXPECT_EQ(matchSettings.fieldShape, expected.fieldShape);
    EXPECT_EQ(matchSettings.ballCount, expected.ballCount);
    EXPECT_EQ(matchSettings.minComputerPlayers, expected.minComputerPlayers);
    EXPECT_EQ(matchSettings.continuousPlay, expected.continuousPlay);
    EXPECT_FALSE(matchSettings.networked);
}

// A side can be chosen only for a ticked device. Ticking and unticking both go through the
// callback, so both directions are covered whatever the box showed at first.
TEST_F(DialogTest, TickingADeviceEnablesItsSideSelector) {
    open();
    const std::pair<Fl_Check_Button*, Fl_Input_Choice*> pairs[] = {
        {dialog.keypadHuman, dialog.keypadSide},
        {dialog.keyboardHuman, dialog.keyboardSide},
        {dialog.mouseHuman, dialog.mouseSide},
    };
    for (auto& pair : pairs) {
        tick(pair.first, true);
        EXPECT_TRUE(pair.second->active());
        tick(pair.first, false);
        EXPECT_FALSE(pair.second->active());
    }
}

// Both kinds of box accept typed text, not just their listed entries. A number may have a sign and
// a space after it, and may lie outside the list, as 40 and -1 do. Text with letters behind the
// number, an empty box and a number too large for the type give 0, and so does the side of an
// unticked device.
TEST_F(DialogTest, StoredNumbersFollowTheControlsTexts) {
    open();
    struct Row {
        bool ticked;
        const char* side;
        const char* computers;
        int32_t expectedSide, expectedComputers;
    };
    // The row with ticked false and side 2 shows that the tick decides before the text is read.
    // Green is not among the sides and gives 0, like any other unknown word here.
    const Row rows[] = {
        {true, "2", "-3", 2, -3},  {true, "", "25", 0, 25},   {true, "abc", "abc", 0, 0},
        {true, "-1", "40", -1, 40}, {false, "2", "", 0, 0},    {true, "12abc", "7 ", 0, 7},
        {true, "99999999999", "+5", 0, 5},
        // Sides go by their colours' names, as the boxes list them, in any case.
        {true, "Red", "1", 1, 1}, {true, " blue ", "1", 2, 1}, {true, "MAGENTA", "1", 3, 1},
        {true, "Cyan", "1", 4, 1}, {true, "Green", "1", 0, 1},
    };
    for (const Row& row : rows) {
        for (auto* human : {dialog.keypadHuman, dialog.keyboardHuman, dialog.mouseHuman}) tick(human, row.ticked);
        for (auto* side : {dialog.keypadSide, dialog.keyboardSide, dialog.mouseSide}) side->value(row.side);
        dialog.computerBox->value(row.computers);
        MatchSettings stored;
        // Stores into a local object without ending the dialog, so one open window serves all
        // rows.
        storeSettings(dialog, stored);
        EXPECT_EQ(stored.keypadSide, row.expectedSide) << row.side;
        EXPECT_EQ(stored.keyboardSide, row.expectedSide) << row.side;
        EXPECT_EQ(stored.mouseSide, row.expectedSide) << row.side;
        EXPECT_EQ(stored.minComputerPlayers, row.expectedComputers) << row.computers;
    }
}

// The field is stored as the position itself, the ball count as the position plus one. The two
// lists are stepped in opposite directions, 0 with 5 balls up to 2 with 3, so a mix-up between
// them would show.
TEST_F(DialogTest, StoredFieldShapeIsTheEntrysPositionAndTicksAreRead) {
    open();
    for (int position = 0; position < 3; ++position) {
        dialog.fields.select(position);
        dialog.balls.select(4 - position);
        tick(dialog.continuousPlay, position == 1);
        MatchSettings stored;
        storeSettings(dialog, stored);
        EXPECT_EQ(stored.fieldShape, position);
        EXPECT_EQ(stored.ballCount, 5 - position);
        EXPECT_EQ(stored.continuousPlay, position == 1);
    }
}

// Choosing a provider first gives the cancel something to undo: a session object and a running
// refresh.
TEST_F(DialogTest, CancelStoresNothingAndReleasesTheObject) {
    open();
    chooseProvider(providerNamed(DPSP_ENET_NAME));
    ASSERT_NE(dialog.directPlay, nullptr);
    ASSERT_TRUE(dialog.refreshRunning());
    dialog.window->do_callback(); // Escape and the close box
    EXPECT_EQ(dialog.result, 0);
    EXPECT_EQ(dialog.directPlay, nullptr);
    EXPECT_FALSE(dialog.refreshRunning());
    // A fresh MatchSettings has ball count 0 and networked true, while the dialog would store 2
    // balls. Finding these values means that nothing was written.
    EXPECT_EQ(matchSettings.ballCount, 0);
    EXPECT_TRUE(matchSettings.networked);
}

// The hook is set before open because opening already needs a session object, to list the
// providers. Without one the dialog ends at once with the cancel result and an empty provider
// list.
TEST_F(DialogTest, NoSessionObjectEndsTheDialogWithTheDirectXNotice) {
    dialog.makeDirectPlay = failToMake;
    open();
    EXPECT_EQ(dialog.result, 0);
    ASSERT_EQ(shownBoxes().size(), 1u);
    EXPECT_EQ(shownBoxes()[0].text, "This application requires DirectX 5 or later.");
    EXPECT_EQ(dialog.providers.size(), 0);
}

// The text is built from what was attempted, the result in words and the code. Small codes are
// padded, 0x1e becoming 0x0000001E, and a code without words of its own is called an unexpected
// failure.
TEST(ErrorBox, SaysWhatFailedInWordsThenTheCodeAsEightUpperCaseHexDigits) {
    EXPECT_EQ(errorBoxText(HOST_ERROR, DPERR_CANTCREATESESSION),
              "Could not host session: no UDP port could be opened (another program may hold it). "
              "Error 0x88770F0B.");
    EXPECT_EQ(errorBoxText(JOIN_ERROR, 0x1e), "Could not join session: an unexpected failure. Error 0x0000001E.");
    catchMessageBoxes();
    showErrorBox(SELECT_PROVIDER_ERROR, E_OUTOFMEMORY);
    ASSERT_EQ(shownBoxes().size(), 1u);
    EXPECT_EQ(shownBoxes()[0].caption, "Error");
    EXPECT_EQ(shownBoxes()[0].text,
              "Could not select service provider: the computer ran out of memory. Error 0x8007000E.");
}

// Null and empty both count as unreadable. The names taken from this machine are checked just for
// not being empty, since they differ from one machine to the next.
TEST(Names, FallBackWhenTheyCannotBeRead) {
    EXPECT_EQ(nameOr(nullptr, "Session"), "Session");
    EXPECT_EQ(nameOr("", "unknown"), "unknown");
    EXPECT_EQ(nameOr("pitch", "Session"), "pitch");
    EXPECT_FALSE(sessionName().empty());
    EXPECT_FALSE(playerName().empty());
}

// DirectPlay tells games apart by this application GUID, so a changed value would cut this program
// off from sessions hosted under the present one.
TEST(GameGuid, IsTheGamesOwn) {
    // The text has 32 digits, 4 hyphens and 2 braces, 38 characters, and one more for the end of
    // the string.
    char text[39];
    GAME_APP_GUID.format(text);
    EXPECT_STREQ(text, "{5BFDB060-06A4-11D0-9C4F-00A0C905425E}");
}

// Going back to the placeholder undoes what the provider set up: the object is released, both
// buttons are disabled, the refresh stops and the session list is emptied, without a message.
TEST_F(DialogTest, PlaceholderReleasesTheObjectAndStopsTheRefresh) {
    open();
    chooseProvider(providerNamed(DPSP_ENET_NAME));
    ASSERT_NE(dialog.directPlay, nullptr);
    EXPECT_TRUE(dialog.host->active());
    EXPECT_FALSE(dialog.join->active()); // no sessions listed yet
    EXPECT_TRUE(dialog.refreshRunning());
    chooseProvider(providerNamed(PROVIDER_PLACEHOLDER));
    EXPECT_EQ(dialog.directPlay, nullptr);
    EXPECT_FALSE(dialog.host->active());
    EXPECT_FALSE(dialog.join->active());
    EXPECT_FALSE(dialog.refreshRunning());
    EXPECT_EQ(dialog.sessions.size(), 0);
    EXPECT_TRUE(shownBoxes().empty());
}

TEST_F(DialogTest, ProviderSelectionFailuresAreShownExceptUserCancel) {
    open();
    // Replaced only after open, which needs a working maker to fill the provider list.
    dialog.makeDirectPlay = failToMake;
    chooseProvider(providerNamed(DPSP_ENET_NAME));
    ASSERT_EQ(shownBoxes().size(), 1u);
    EXPECT_EQ(shownBoxes()[0].text, errorBoxText(SELECT_PROVIDER_ERROR, E_OUTOFMEMORY));
    EXPECT_FALSE(dialog.refreshRunning());
    dialog.makeDirectPlay = cancelMaking;
    chooseProvider(providerNamed(DPSP_ENET_NAME));
    // Still the one box from the failure before: a cancel is the user's own choice and is not
    // reported.
    EXPECT_EQ(shownBoxes().size(), 1u);
    // Without a session object a refresh returns an error instead of searching.
    EXPECT_EQ(dialog.refreshSessionList(), DPERR_INVALIDOBJECT);
}

// A cancelled address question counts as choosing no provider, so the list goes back to the
// placeholder. The next choice of the provider is then a real change and asks again.
TEST_F(DialogTest, ChoosingTheProviderAsksForAnAddressAndCancellingLeavesNoProvider) {
    open();
    addressCancelled = true;
    chooseProvider(providerNamed(DPSP_ENET_NAME));
    EXPECT_EQ(addressAsked, 1);
    EXPECT_EQ(dialog.directPlay, nullptr);
    EXPECT_FALSE(dialog.host->active());
    EXPECT_FALSE(dialog.refreshRunning());
    EXPECT_EQ(dialog.providers.selected(), providerNamed(PROVIDER_PLACEHOLDER));
    EXPECT_TRUE(shownBoxes().empty());
    // Chosen again, it asks again; an empty box searches the local network.
    addressCancelled = false;
    chooseProvider(providerNamed(DPSP_ENET_NAME));
    EXPECT_EQ(addressAsked, 2);
    EXPECT_NE(dialog.directPlay, nullptr);
    EXPECT_TRUE(dialog.host->active());
    EXPECT_TRUE(dialog.refreshRunning());
    // The placeholder asks nothing.
    chooseProvider(providerNamed(PROVIDER_PLACEHOLDER));
    EXPECT_EQ(addressAsked, 2);
}

// The entries fail in different ways: a name that cannot be resolved, ports 0 and 70000 outside 1
// to 65535, a port that is no number, a missing host and a name with spaces. The box quotes the
// text as it was typed.
TEST_F(DialogTest, ABadAddressGetsAClearErrorBoxAndBindsNothing) {
    open();
    const char* bad[] = {"no-such-host.invalid", "127.0.0.1:0", "127.0.0.1:70000", "127.0.0.1:port", ":28711",
                         "host name with spaces"};
    // Raised once per address, so one missing box or one too many fails at the address that caused
    // it.
    size_t boxes = 0;
    for (const char* address : bad) {
        typedAddress = address;
        chooseProvider(providerNamed(DPSP_ENET_NAME));
        EXPECT_EQ(dialog.directPlay, nullptr) << address;
        EXPECT_FALSE(dialog.host->active()) << address;
        EXPECT_EQ(dialog.providers.selected(), providerNamed(PROVIDER_PLACEHOLDER)) << address;
        ASSERT_EQ(shownBoxes().size(), ++boxes) << address;
        EXPECT_EQ(shownBoxes().back().caption, "Error");
        EXPECT_NE(shownBoxes().back().text.find(std::string("\"") + address + "\" is not a host address"),
                  std::string::npos)
            << shownBoxes().back().text;
    }
}

TEST_F(DialogTest, ATypedAddressListsASessionTheBroadcastDoesNotReach) {
    // The session answers on its game port; the dialog broadcasts on another
    // discovery port, where nothing answers.
    testing::Peer far;
    ASSERT_EQ(far.host(GAME_APP_GUID, "Far"), DP_OK);
    DPSESSIONDESC2 desc;
    // The description is read for user[1], which holds the game port the session answers on.
    ASSERT_EQ(far.dp->GetSessionDesc(&desc), DP_OK);
    // A port of this test's own, held without address reuse, so that no
    // session of another test process can bind it and answer the broadcast.
    testing::SilentDiscoveryPort silent;
    ASSERT_TRUE(silent.held);
    open();
    chooseProvider(providerNamed(DPSP_ENET_NAME));
    // An empty address searches by broadcast. This expects no session, so it takes the full 4 s.
    EXPECT_FALSE(refreshUntil(1)) << "found by broadcast";
    // The blanks around the address are part of the test: they have to be dropped before it is
    // read.
    typedAddress = "  127.0.0.1:" + std::to_string(desc.user[1]) + " ";
    chooseProvider(providerNamed(DPSP_ENET_NAME));
    // The text after << is evaluated only when the check fails, which is when a box exists to
    // index.
    EXPECT_TRUE(shownBoxes().empty()) << shownBoxes()[0].text;
    EXPECT_TRUE(refreshUntil(1));
    EXPECT_EQ(sessionNames(), (std::vector<std::string>{"Far"}));
    EXPECT_TRUE(dialog.join->active());
}

// Two sessions are found by different routes and appear in one sorted list, the one from the
// directory carrying a mark. Joining the marked one has to go through the directory's
// introduction.
TEST_F(DialogTest, ADirectoryInTheAddressBoxListsItsSessionsMarkedBesideTheLocalOnesAndIsKept) {
    testing::DirectoryProcess program;
    ASSERT_TRUE(program.start()) << program.log;
    const std::string at = "127.0.0.1:" + std::to_string(program.port);
    // The hosting code runs in this same process and reads the variable, so it must be set before
    // the far session is hosted. It is removed before the near one, which would otherwise register
    // as well.
    setenv("KICKMERE_DIRECTORY", at.c_str(), 1);
    testing::Peer far;
    ASSERT_EQ(far.host(GAME_APP_GUID, "Far"), DP_OK);
    ASSERT_EQ(far.createPlayer("keeper"), DP_OK);
    unsetenv("KICKMERE_DIRECTORY");
    // Waits for the directory to report the registration, so that the dialog's search cannot come
    // before it.
    ASSERT_TRUE(program.readUntil("registered", 3000)) << program.log;
    testing::Peer near;
    ASSERT_EQ(near.host(GAME_APP_GUID, "Near"), DP_OK);
    // No broadcast reaches either host: the near one is asked at its game
    // port, the far one is heard of through the directory alone.
    testing::SilentDiscoveryPort silent;
    // Names the near host's game port for the search, since the broadcast cannot find it here.
    setenv("KICKMERE_PEERS", ("127.0.0.1:" + std::to_string(testing::gamePortOf(near.dp))).c_str(), 1);
    open();
    typedAddress = std::string(DIRECTORY_PREFIX) + at;
    chooseProvider(providerNamed(DPSP_ENET_NAME));
    EXPECT_TRUE(shownBoxes().empty()) << shownBoxes()[0].text;
    // The two answers come at different times, so the list may hold just one of them for a while.
    EXPECT_TRUE(within(4000, [&] {
        dialog.refreshSessionList();
        return sessionNames() == std::vector<std::string>{"Far (directory)", "Near"};
    })) << ::testing::PrintToString(sessionNames());
    unsetenv("KICKMERE_PEERS");
    // Joined at the address the directory lists, through its introduction.
    dialog.sessions.select(0);
    dialog.join->do_callback();
    ASSERT_EQ(dialog.result, 1) << (shownBoxes().empty() ? "" : shownBoxes()[0].text);
    // The host learns of the new player, so the join reached it and did not merely succeed on this
    // side.
    EXPECT_TRUE(far.systemMessageWithin(DPSYS_CREATEPLAYERORGROUP, 3000).code == DP_OK);
    EXPECT_TRUE(program.readUntil("introduced 127.0.0.1:", 2000)) << program.log;
    // The directory is kept without its prefix and in its own field; the plain address stays
    // empty.
    EXPECT_EQ(dialog.kept.directory, at);
    EXPECT_EQ(dialog.kept.address, "");
}

// The prefix is put back in front of the kept directory when it is offered. A bad directory gets
// its own wording, apart from the one for a bad host address.
TEST_F(DialogTest, AKeptDirectoryIsOfferedInTheAddressBoxAndABadOneIsSaidToBeNoDirectory) {
    dialog.kept.directory = "192.0.2.7:28800";
    open();
    typedAddress = "directory:no such host";
    chooseProvider(providerNamed(DPSP_ENET_NAME));
    EXPECT_EQ(addressOffered, "directory:192.0.2.7:28800");
    ASSERT_EQ(shownBoxes().size(), 1u);
    EXPECT_NE(shownBoxes()[0].text.find("\"directory:no such host\" is not a directory's address"), std::string::npos)
        << shownBoxes()[0].text;
    EXPECT_EQ(dialog.directPlay, nullptr);
}

// The selection follows the session and not the position: Delta is chosen at position 1 and, once
// alpha is listed, must still be chosen at position 2. The list ignores case when it sorts; by
// character codes alpha would come last.
TEST_F(DialogTest, RefreshKeepsTheSelectedSessionByItsGuid) {
    open();
    chooseProvider(providerNamed(DPSP_ENET_NAME));
    EXPECT_FALSE(dialog.join->active());
    testing::Peer bravo, delta;
    ASSERT_EQ(bravo.host(GAME_APP_GUID, "Bravo"), DP_OK);
    ASSERT_TRUE(refreshUntil(1));
    // The first session to appear enables Join and is selected.
    EXPECT_TRUE(dialog.join->active());
    EXPECT_EQ(selectedSessionName(), "Bravo");
    ASSERT_EQ(delta.host(GAME_APP_GUID, "Delta"), DP_OK);
    ASSERT_TRUE(refreshUntil(2));
    dialog.sessions.select(1);
    ASSERT_EQ(selectedSessionName(), "Delta");
    testing::Peer alpha;
    ASSERT_EQ(alpha.host(GAME_APP_GUID, "alpha"), DP_OK);
    ASSERT_TRUE(refreshUntil(3));
    EXPECT_EQ(sessionNames(), (std::vector<std::string>{"alpha", "Bravo", "Delta"}));
    EXPECT_EQ(selectedSessionName(), "Delta");
    // A refresh that finds the same sessions must leave the selection alone as well.
    dialog.refreshSessionList();
    EXPECT_EQ(selectedSessionName(), "Delta");
    // Delta vanishes: the first by name is selected.
    delta.dp->Close();
    ASSERT_TRUE(refreshUntil(2));
    EXPECT_EQ(sessionNames(), (std::vector<std::string>{"alpha", "Bravo"}));
    EXPECT_EQ(selectedSessionName(), "alpha");
}

// With the two devices ticked at opening, room for 2 is enough and room for 1 makes the session
// full. A host that tells nothing gets no mark, since its room is unknown.
TEST_F(DialogTest, ASessionWhoseMatchHasNoRoomForThisMachineIsListedAsFull) {
    open();
    chooseProvider(providerNamed(DPSP_ENET_NAME));
    testing::Peer roomy, packed, quiet;
    ASSERT_EQ(roomy.host(GAME_APP_GUID, "Roomy"), DP_OK);
    ASSERT_EQ(packed.host(GAME_APP_GUID, "Packed"), DP_OK);
    ASSERT_EQ(quiet.host(GAME_APP_GUID, "Quiet"), DP_OK); // tells nothing, as an older host
    DPSESSIONDESC2 room;
    // The flag tells a stated number of places apart from a host that left the field alone;
    // without it, 0 could mean either.
    room.user[3] = MATCH_ROOM_TOLD | 2;
    ASSERT_EQ(roomy.dp->SetSessionDesc(&room, 0), DP_OK);
    room.user[3] = MATCH_ROOM_TOLD | 1;
    ASSERT_EQ(packed.dp->SetSessionDesc(&room, 0), DP_OK);
    const std::vector<std::string> expected = {"Packed (full)", "Quiet", "Roomy"};
    EXPECT_TRUE(within(4000, [&] {
        dialog.refreshSessionList();
        return sessionNames() == expected;
    })) << ::testing::PrintToString(sessionNames());
    // It can still be chosen: its host then says why it refuses.
    EXPECT_TRUE(dialog.join->active());
}

// Names come from other machines and can hold anything. In an FLTK browser an @ at the start of a
// line introduces formatting such as a colour, so the check is that it arrives as text. The tab,
// which could separate columns, becomes a space, and the length is capped.
TEST_F(DialogTest, SessionNamesFromOtherMachinesAreShownAsPlainCappedText) {
    open();
    chooseProvider(providerNamed(DPSP_ENET_NAME));
    testing::Peer odd;
    // The first 14 characters are the part compared below; the 200 that follow push the name over
    // the cap.
    const std::string name = "@C1@.evil\tname" + std::string(200, 'x');
    ASSERT_EQ(odd.host(GAME_APP_GUID, name.c_str()), DP_OK);
    ASSERT_TRUE(refreshUntil(1));
    const std::string shown = sessionNames()[0];
    EXPECT_EQ(shown.size(), MAX_SHOWN_SESSION_NAME);
    EXPECT_EQ(shown.substr(0, 14), "@C1@.evil name");
}

// The object, the local player and the host flag are handed to info, and the dialog gives up its
// own pointer, so the object has one owner.
TEST_F(DialogTest, HostFillsTheConnectionAndStoresTheSettings) {
    open();
    chooseProvider(providerNamed(DPSP_ENET_NAME));
    dialog.host->do_callback();
    ASSERT_EQ(dialog.result, 1) << (shownBoxes().empty() ? "" : shownBoxes()[0].text);
    EXPECT_FALSE(dialog.refreshRunning());
    EXPECT_EQ(dialog.directPlay, nullptr);
    ASSERT_NE(info.directPlay, nullptr);
    EXPECT_NE(info.localPlayerId, 0u);
    EXPECT_EQ(info.isHost.load(), 1);
    EXPECT_EQ(matchSettings.ballCount, 2);
    EXPECT_TRUE(matchSettings.networked);
    DPSESSIONDESC2 desc;
    ASSERT_EQ(info.directPlay->GetSessionDesc(&desc), DP_OK);
    // The exact flags matter: the session passes to another machine when the host leaves, and lost
    // players are noticed.
    EXPECT_EQ(desc.flags, DPSESSION_MIGRATEHOST | DPSESSION_KEEPALIVE);
    EXPECT_EQ(desc.maxPlayers, 10u);
    EXPECT_EQ(desc.guidApplication, GAME_APP_GUID);
    EXPECT_EQ(std::string(desc.sessionName), sessionName());
}

// The joining side is not the host, and the host receives a message that names the new player.
// Without a typed name this is the machine's own player name.
TEST_F(DialogTest, JoinJoinsTheSelectedSession) {
    open();
    testing::Peer host;
    // Stops the test when the helper failed; its ASSERTs return only from the helper itself.
    ASSERT_NO_FATAL_FAILURE(joinHostedSession(host));
    ASSERT_NE(info.directPlay, nullptr);
    EXPECT_EQ(info.isHost.load(), 0);
    EXPECT_FALSE(dialog.refreshRunning());
    auto joined = host.systemMessageWithin(DPSYS_CREATEPLAYERORGROUP, 3000);
    EXPECT_EQ(testing::nameIn(joined), playerName());
}

// The session is still in the list when Join is pressed, but its host has closed. The error has to
// name the session and the address tried, and the dialog stays open for another choice.
TEST_F(DialogTest, AFailedJoinNamesTheSessionAndTheAddressItTried) {
    open();
    chooseProvider(providerNamed(DPSP_ENET_NAME));
    testing::Peer host;
    ASSERT_EQ(host.host(GAME_APP_GUID, "Gone"), DP_OK);
    DPSESSIONDESC2 desc;
    ASSERT_EQ(host.dp->GetSessionDesc(&desc), DP_OK);
    ASSERT_TRUE(refreshUntil(1));
    // Listed a moment ago, closed now: nobody answers at its address.
    ASSERT_EQ(host.dp->Close(), DP_OK);
    dialog.join->do_callback();
    ASSERT_EQ(shownBoxes().size(), 1u);
    // The reply may have come from any of this machine's addresses.
    const std::string text = shownBoxes()[0].text;
    const std::string start = "Could not join session \"Gone\" at ";
    // The fixed beginning and end are checked, and what is left between them is the address, which
    // differs from machine to machine.
    const std::string end = ":" + std::to_string(desc.user[1]) + ": " + resultWords(DPERR_CONNECTIONFAILED) +
                            ". Error 0x88770F06.";
    EXPECT_EQ(text.substr(0, start.size()), start) << text;
    // Has to stop the test: for a shorter text the unsigned subtraction below would wrap to a huge
    // length.
    ASSERT_GT(text.size(), start.size() + end.size()) << text;
    EXPECT_EQ(text.substr(text.size() - end.size()), end) << text;
    in_addr ip{};
    // inet_pton returns 1 only for a well-formed address, so this checks the form without fixing
    // the value.
    EXPECT_EQ(inet_pton(AF_INET, text.substr(start.size(), text.size() - start.size() - end.size()).c_str(), &ip), 1)
        << text;
    EXPECT_EQ(dialog.result, DIALOG_OPEN);
}

// Calls the callbacks directly, so Join runs here although its button is inactive. Both failures
// show a box, leave the result at DIALOG_OPEN and hand nothing to info.
TEST_F(DialogTest, FailedHostAndJoinAreShownAndLeaveTheDialogOpen) {
    open();
    chooseProvider(providerNamed(DPSP_ENET_NAME));
    // Join with nothing selected fails with E_FAIL.
    dialog.join->do_callback();
    ASSERT_EQ(shownBoxes().size(), 1u);
    EXPECT_EQ(shownBoxes()[0].text, errorBoxText(JOIN_ERROR, E_FAIL));
    // An object already in a session cannot host another.
    DPSESSIONDESC2 desc;
    desc.guidApplication = GAME_APP_GUID;
    desc.sessionName = "taken";
    // Opens a session behind the dialog's back, so that its own attempt to host fails with an
    // already initialized object.
    ASSERT_EQ(dialog.directPlay->Open(&desc, DPOPEN_CREATE), DP_OK);
    // Makes sure the refresh is running, so that finding it stopped below is the work of the host
    // attempt.
    dialog.startRefresh();
    dialog.host->do_callback();
    ASSERT_EQ(shownBoxes().size(), 2u);
    EXPECT_EQ(shownBoxes()[1].text, errorBoxText(HOST_ERROR, DPERR_ALREADYINITIALIZED));
    EXPECT_EQ(dialog.result, DIALOG_OPEN);
    EXPECT_NE(dialog.directPlay, nullptr);
    EXPECT_FALSE(dialog.refreshRunning());
    EXPECT_EQ(info.directPlay, nullptr);
    // The failed host closed the session: hosting again works.
    dialog.host->do_callback();
    EXPECT_EQ(dialog.result, 1);
}

} // namespace
} // namespace kickmere

namespace kickmere {
namespace {

// The values differ from what the window shows by default, so a control that ignored them would
// show. Keyboard side 0 stands for an unticked device, and -3 is a count the list does not offer.
KeptSettings keptForTheWindow() {
    KeptSettings k;
    k.match.keypadSide = 2;
    k.match.keyboardSide = 0;
    k.match.mouseSide = 1;
    k.match.fieldShape = RoundThreeGoals;
    k.match.ballCount = 3;
    k.match.minComputerPlayers = -3;
    k.match.continuousPlay = false;
    k.playerName = "Anna";
    k.limits = MatchLimits{5, 12};
    k.address = "10.1.2.3";
    return k;
}

// Goes once round: the kept values fill the controls, and Standalone reads the controls back into
// kept, which must equal what went in. Shape and ball count show as positions, so 3 balls is
// position 2.
TEST_F(DialogTest, KeptSettingsOpenTheWindowAndStandaloneKeepsWhatItShows) {
    // Has to be set before open, which fills the controls from it.
    dialog.kept = keptForTheWindow();
    open();
    EXPECT_EQ(dialog.fields.selected(), 1);
    EXPECT_EQ(dialog.balls.selected(), 2);
    EXPECT_STREQ(dialog.computerBox->value(), "-3");
    EXPECT_TRUE(dialog.keypadHuman->value());
    EXPECT_STREQ(dialog.keypadSide->value(), "Blue");
    EXPECT_FALSE(dialog.keyboardHuman->value());
    EXPECT_FALSE(dialog.keyboardSide->active());
    EXPECT_TRUE(dialog.mouseHuman->value());
    EXPECT_TRUE(dialog.mouseSide->active());
    EXPECT_FALSE(dialog.continuousPlay->value());
    EXPECT_STREQ(dialog.goalsBox->value(), "5");
    EXPECT_STREQ(dialog.minutesBox->value(), "12");
    EXPECT_STREQ(dialog.nameBox->value(), "Anna");
    dialog.command(ID_STANDALONE);
    EXPECT_EQ(dialog.kept, keptForTheWindow());
    EXPECT_EQ(matchSettings.fieldShape, RoundThreeGoals);
    EXPECT_EQ(matchSettings.ballCount, 3);
    EXPECT_FALSE(matchSettings.networked);
}

// An untouched window must keep the same values as a fresh KeptSettings, so that opening it once
// and playing changes no default.
TEST_F(DialogTest, TheWindowsDefaultsAreTheKeptDefaults) {
    open();
    dialog.command(ID_STANDALONE);
    KeptSettings expected;
    expected.match.networked = false;
    EXPECT_EQ(dialog.kept, expected);
    EXPECT_STREQ(dialog.goalsBox->value(), "");
    EXPECT_STREQ(dialog.nameBox->value(), "");
}

// A number above the bound is not cut down to it: 999 is taken, 1000 gives 0, the same as an empty
// box, a negative number or a letter.
TEST_F(DialogTest, LimitBoxesTakeTheCommandLinesBounds) {
    const struct {
        const char* text;
        int32_t limit;
    } cases[] = {{"", 0}, {"0", 0}, {"1", 1}, {"999", 999}, {"1000", 0}, {"-5", 0}, {"x", 0}};
    for (const auto& c : cases) EXPECT_EQ(limitOf(c.text, MAX_GOAL_LIMIT), c.limit) << c.text;
    open();
    dialog.goalsBox->value("3");
    dialog.minutesBox->value("");
    dialog.command(ID_STANDALONE);
    EXPECT_EQ(dialog.kept.limits.goals, 3);
    EXPECT_EQ(dialog.kept.limits.minutes, 0);
}

// The user answered the address question when the provider was first chosen, so opening binds it
// without asking again. Host is active and the refresh runs from the start, as after a choice by
// hand.
TEST_F(DialogTest, AKeptProviderIsBoundAtOpeningWithItsAddressUnasked) {
    dialog.kept.provider = DPSP_ENET_NAME;
    open();
    EXPECT_EQ(addressAsked, 0);
    EXPECT_EQ(dialog.providers.selected(), providerNamed(DPSP_ENET_NAME));
    EXPECT_TRUE(dialog.host->active());
    EXPECT_TRUE(dialog.refreshRunning());
    dialog.command(ID_STANDALONE);
    EXPECT_EQ(dialog.kept.provider, DPSP_ENET_NAME);
}

// The first question offers nothing, the second what was typed for the first. Standalone keeps the
// address as well, although such a match does not use it.
TEST_F(DialogTest, TheAddressBoxOffersTheAddressTypedLast) {
    open();
    typedAddress = "127.0.0.1";
    chooseProvider(providerNamed(DPSP_ENET_NAME));
    EXPECT_EQ(addressOffered, "");
    chooseProvider(providerNamed(DPSP_ENET_NAME));
    EXPECT_EQ(addressOffered, "127.0.0.1");
    dialog.command(ID_STANDALONE);
    EXPECT_EQ(dialog.kept.address, "127.0.0.1");
}

KeyBindings keysAnswered;
// Stands in for the window that edits the keys: replaces the bindings passed in and returns true,
// as if the user had accepted them.
bool answerKeys(KeyBindings* keys) {
    *keys = keysAnswered;
    return true;
}

TEST_F(DialogTest, TheKeysWindowsBindingsAreStoredAndKept) {
    dialog.editKeys = answerKeys;
    keysAnswered = KeyBindings();
    // One changed binding, so that the checks below cannot pass with the defaults alone.
    keysAnswered.bind(CursorKeySet, 7, KeyK);
    open();
    dialog.keysButton->do_callback();
    dialog.command(ID_STANDALONE);
    // The match gets the new bindings at once, and kept holds them for the next opening.
    EXPECT_EQ(matchSettings.keys, keysAnswered);
    EXPECT_EQ(dialog.kept.match.keys, keysAnswered);
}

// Blanks at both ends are dropped and the one between the names stays. The name is read when Join
// is pressed, and both the session and the kept settings get the trimmed form.
TEST_F(DialogTest, TheTypedNameIsThePlayersNameInTheSession) {
    open();
    dialog.nameBox->value("  Anna Lee ");
    testing::Peer host;
    ASSERT_NO_FATAL_FAILURE(joinHostedSession(host));
    auto joined = host.systemMessageWithin(DPSYS_CREATEPLAYERORGROUP, 3000);
    EXPECT_EQ(testing::nameIn(joined), "Anna Lee");
    EXPECT_EQ(dialog.kept.playerName, "Anna Lee");
}

} // namespace
} // namespace kickmere

namespace kickmere {
namespace {
bool gamepadThere() { return true; }
bool noGamepad() { return false; }

// Opening the window with a gamepad makes room for a fourth row by moving the controls below it
// down. The kept side of 2 ticks the device and shows as Blue.
TEST_F(DialogTest, AFoundGamepadIsAFourthDeviceWithItsOwnSideBox) {
    dialog.gamepadFound = gamepadThere;
    dialog.kept.match.gamepadSide = 2;
    // Read before open, since opening is what moves the provider list.
    const int providerY = dialog.providerList->y();
    open();
    EXPECT_TRUE(dialog.gamepadHuman->visible());
    EXPECT_TRUE(dialog.gamepadHuman->value());
    EXPECT_STREQ(dialog.gamepadSide->value(), "Blue");
    EXPECT_GT(dialog.providerList->y(), providerY);
    // The new side box has to end no higher than the mouse's and must not reach into the provider
    // list.
    EXPECT_GE(dialog.gamepadSide->y() + dialog.gamepadSide->h(), dialog.mouseSide->y() + dialog.mouseSide->h());
    EXPECT_LE(dialog.gamepadSide->y() + dialog.gamepadSide->h(), dialog.providerList->y());
    dialog.command(ID_STANDALONE);
    EXPECT_EQ(matchSettings.gamepadSide, 2);
    EXPECT_EQ(dialog.kept.match.gamepadSide, 2);
}

// A side kept from a time with a gamepad must not bring in a player nobody can steer, so 0 is
// stored in place of the kept 2. The layout stays as it was built.
TEST_F(DialogTest, WithoutAGamepadTheWindowIsAsEverAndStoresNone) {
    dialog.gamepadFound = noGamepad;
    dialog.kept.match.gamepadSide = 2;
    const int providerY = dialog.providerList->y();
    open();
    EXPECT_FALSE(dialog.gamepadHuman->visible());
    EXPECT_EQ(dialog.providerList->y(), providerY);
    dialog.command(ID_STANDALONE);
    EXPECT_EQ(matchSettings.gamepadSide, 0);
}

} // namespace
} // namespace kickmere
