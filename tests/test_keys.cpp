// Own keys: the bindings' rules, the Keys window's answers to the keys
// pressed, and the settings file's lines for them.
#include <string>

// GoogleTest first: the X headers FLTK brings define None.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>

#include "launcher/KeysWindow.h"
#include "launcher/Settings.h"

namespace kickmere {
namespace {

// Checks the key bindings in three layers: the rules of KeyBindings, the Keys window that changes
// them, and the settings text that stores them. The window tests hand GameKey values straight to
// press and run button callbacks directly, so no real key or mouse event is needed. A change
// starts with startWaiting or a click on a button, and the next press then settles, refuses or
// gives up that change. The tests compare whole KeyBindings objects to prove that a refused key
// altered nothing.
constexpr int32_t FORWARD = 0, KICK = 7;

TEST(KeyBindings, TheDefaultsAreTodaysKeysAndUsable) {
    const KeyBindings keys;
    EXPECT_TRUE(keys.usable());
    EXPECT_EQ(keys.keyOf(CursorKeySet, FORWARD), KeyUp);
    EXPECT_EQ(keys.keyOf(CursorKeySet, KICK), KeyInsert);
    EXPECT_EQ(keys.keyOf(LetterKeySet, KICK), KeyLeftControl);
    int32_t set = -1, action = -1;
    // The slot asked about is left out of the search. W belongs to the letter set's forward, so it
    // is reported with that set and action, while Up is the asked slot's own key and gives false
    // below.
    EXPECT_TRUE(keys.boundElsewhere(KeyW, CursorKeySet, FORWARD, &set, &action));
    EXPECT_EQ(set, LetterKeySet);
    EXPECT_EQ(action, FORWARD);
    EXPECT_FALSE(keys.boundElsewhere(KeyUp, CursorKeySet, FORWARD, &set, &action));
    KeyBindings twice = keys;
    // Up already runs forward in the cursor set, and one key for two actions makes the whole
    // object unusable, even across sets.
    twice.bind(LetterKeySet, KICK, KeyUp);
    EXPECT_FALSE(twice.usable());
    KeyBindings own = keys;
    // P clashes with no other binding; it is refused because the match keeps it for itself.
    own.bind(LetterKeySet, KICK, KeyP);
    EXPECT_FALSE(own.usable());
}

TEST(KeyNames, EveryKeyHasANameOfItsOwnThatLeadsBackToIt) {
    // Starts after NoKey, which stands for no key at all. Leading each name back to its key also
    // proves that no two keys share a name, since a shared name could lead to one of them only.
    for (int32_t k = NoKey + 1; k < GAME_KEY_COUNT; ++k) {
        const std::string name = keyName(GameKey(k));
        ASSERT_FALSE(name.empty()) << k;
        EXPECT_EQ(keyNamed(name), GameKey(k)) << name;
    }
    // Names are matched without regard to case, and an unknown name gives NoKey rather than an
    // error.
    EXPECT_EQ(keyNamed("left ctrl"), KeyLeftControl);
    EXPECT_EQ(keyNamed("Hyper"), NoKey);
}

TEST(KeyNames, FltkKeysBecomeTheGamesKeys) {
    // FLTK codes a keypad key as FL_KP plus its character and a function key as FL_F plus its
    // number, so keypad 5 must not become the plain digit. A key the game has no use for maps to
    // NoKey.
    const struct {
        int fltk;
        GameKey key;
    } cases[] = {{'k', KeyK},           {'0', Key0},         {FL_KP + '5', KeyPad5}, {FL_KP + '+', KeyPadPlus},
                 {FL_F + 11, KeyF11},   {FL_Up, KeyUp},      {FL_Control_L, KeyLeftControl},
                 {FL_Escape, KeyEscape}, {FL_Print, NoKey}};
    for (const auto& c : cases) EXPECT_EQ(gameKeyOfFltk(c.fltk), c.key) << c.fltk;
}

struct KeysWindowTest : ::testing::Test {
    KeysWindow window;
    void SetUp() override { window.build(); }
    void TearDown() override { window.destroy(); }
    std::string label(int32_t set, int32_t action) { return window.keyButtons[set][action]->label(); }
};

TEST_F(KeysWindowTest, AClickedActionTakesTheNextKeyPressed) {
    EXPECT_EQ(label(CursorKeySet, KICK), "Insert");
    EXPECT_FALSE(window.press(KeyK)); // nothing waits: the key goes on as usual
    // Runs the button's callback just as a click would, which puts the window into waiting for
    // this slot.
    window.keyButtons[CursorKeySet][KICK]->do_callback();
    EXPECT_EQ(label(CursorKeySet, KICK), "press a key");
    EXPECT_NE(window.messageText.find("Cursor keys: Kick"), std::string::npos);
    EXPECT_TRUE(window.press(KeyK));
    EXPECT_EQ(window.keys.keyOf(CursorKeySet, KICK), KeyK);
    EXPECT_EQ(label(CursorKeySet, KICK), "K");
    EXPECT_EQ(window.messageText, KEYS_PROMPT);
}

TEST_F(KeysWindowTest, AKeyInUseOrOfTheMatchIsRefusedAndEscapeGivesUp) {
    window.startWaiting(LetterKeySet, FORWARD);
    // A refused key still returns true: the window has used it up, and it must not go on to be
    // handled as usual.
    EXPECT_TRUE(window.press(KeyUp));
    EXPECT_EQ(window.messageText, "Up is already Cursor keys: Run forward; press another, or Escape.");
    EXPECT_TRUE(window.press(KeyP));
    EXPECT_EQ(window.messageText, "P is one of the match's own keys; press another, or Escape.");
    EXPECT_EQ(window.keys, KeyBindings());
    EXPECT_EQ(window.waitingSet, LetterKeySet); // still waiting
    // Its own key again is no clash.
    EXPECT_TRUE(window.press(KeyEscape));
    // A waitingSet of -1 means that no action waits for a key.
    EXPECT_EQ(window.waitingSet, -1);
    EXPECT_EQ(window.keys, KeyBindings());
    EXPECT_EQ(label(LetterKeySet, FORWARD), "W");
    window.startWaiting(LetterKeySet, FORWARD);
    // W is already this slot's own key, so it is accepted and leaves the bindings equal to the
    // defaults.
    EXPECT_TRUE(window.press(KeyW));
    EXPECT_EQ(window.keys, KeyBindings());
}

TEST_F(KeysWindowTest, DefaultsPutTodaysKeysBack) {
    window.startWaiting(LetterKeySet, KICK);
    window.press(KeyRightShift);
    EXPECT_EQ(label(LetterKeySet, KICK), "Right Shift");
    window.defaults->do_callback();
    EXPECT_EQ(window.keys, KeyBindings());
    EXPECT_EQ(label(LetterKeySet, KICK), "Left Ctrl");
}

TEST(KeySettings, BindingsAreKeptByNameAndABindingTwiceIsDamage) {
    KeptSettings kept;
    kept.match.keys.bind(CursorKeySet, KICK, KeyRightControl);
    // The equals key is the awkward name: its line reads "= =", so the reader must take the second
    // sign as the value and not as another separator.
    kept.match.keys.bind(LetterKeySet, FORWARD, KeyEquals);
    const std::string text = settingsText(kept);
    EXPECT_NE(text.find("cursor-keys.kick = Right Ctrl\n"), std::string::npos);
    EXPECT_NE(text.find("letter-keys.forward = =\n"), std::string::npos);
    KeptSettings read;
    std::string error;
    ASSERT_TRUE(readSettingsText(text, &read, &error)) << error;
    EXPECT_EQ(read.match.keys, kept.match.keys);
    // Four kinds of damage: a key already bound to another action, a name no key has, a real key
    // that may not be bound, and no name at all.
    for (const char* bad : {"letter-keys.kick = Up\n", "cursor-keys.kick = Hyper\n", "cursor-keys.kick = Escape\n",
                            "cursor-keys.kick =\n"})
        EXPECT_FALSE(readSettingsText(bad, &read, &error)) << bad;
}

} // namespace
} // namespace kickmere
