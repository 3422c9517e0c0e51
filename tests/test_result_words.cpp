// The words a player reads when something failed: a session's result codes,
// and a join that the host refused or nobody answered.
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "launcher/JoinWords.h"
#include "session/DirectPlay.h"
#include "session/ResultWords.h"

using namespace kickmere;

namespace {

// Words for a code that has none of its own, taken from the function itself so that the tests do
// not depend on their wording. It is set before main runs, so resultWords must not rely on objects
// that another source file sets up at run time.
const std::string FALLBACK = resultWords(0x12345678);

TEST(ResultWords, EveryCodeTheServiceReturnsHasWordsOfItsOwn) {
    const int32_t codes[] = {
        E_OUTOFMEMORY,         E_FAIL,                  DPERR_INVALIDPARAMS,    DPERR_INVALIDOBJECT,
        DPERR_INVALIDPLAYER,   DPERR_UNINITIALIZED,     DPERR_ALREADYINITIALIZED, DPERR_INVALIDFLAGS,
        DPERR_NOSESSIONS,      DPERR_SESSIONFULL,       DPERR_CONNECTIONFAILED, DPERR_NOCONNECTION,
        DPERR_CANTCREATEPLAYER, DPERR_SENDTOOBIG,       DPERR_BADLOBBYSETTINGS, DPERR_CANTCREATESESSION,
        DPERR_ACCESSDENIED,    DPERR_NOTLOBBIED,        DPERR_USERCANCEL,       DPERR_UNREACHABLE,
    };
    // The insert below fails when the words are already in the set. A code listed twice above
    // would therefore fail as well.
    std::set<std::string> seen;
    for (int32_t code : codes) {
        const std::string words = resultWords(code);
        EXPECT_NE(words, FALLBACK) << std::hex << code;
        EXPECT_TRUE(seen.insert(words).second) << "two codes read alike: " << words;
    }
}

TEST(ResultWords, TheTextSaysWhatFailedWhyAndThenTheCode) {
    struct Case {
        const char* what;
        int32_t code;
        const char* text;
    };
    // The text is the caller's words, a colon, the reason, then the code as eight capital hex
    // digits. So 0x1e is padded to 0000001E, and codes with the top bit set, negative as int32_t,
    // print without a minus sign.
    const Case cases[] = {
        {"Could not connect using lobby to join the session at 127.0.0.1:5999", DPERR_NOSESSIONS,
         "Could not connect using lobby to join the session at 127.0.0.1:5999: no session of this game answered "
         "there (is the host running, and is the address right?). Error 0x88770F04."},
        {"Could not join session \"Cup\"", DPERR_SESSIONFULL,
         "Could not join session \"Cup\": the session has all the players it takes. Error 0x88770F05."},
        {"Could not host session", 0x1e, "Could not host session: an unexpected failure. Error 0x0000001E."},
    };
    for (const Case& c : cases) EXPECT_EQ(resultText(c.what, c.code), c.text);
}

// Being refused with 2 seats free for 2 asked is right, since the free seats must outnumber those
// asked for: 3 would do. The default refusal with an empty name must leave out both the seats and
// the session.
TEST(JoinWords, AFullMatchTellsItsFreeSeatsAndTheSeatsAskedFor) {
    EXPECT_EQ(refusedJoinText(JoinRefusal{REFUSED_NO_ROOM, 2, 2}, "Cup"),
              "Could not join the match of session \"Cup\": it is full. It has 2 seats free and this machine "
              "asked for 2 seats; a machine gets in only while more seats are free than it asks for.");
    // Only the count is looked for here, as one seat must read "1 seat" and not "1 seats".
    EXPECT_NE(refusedJoinText(JoinRefusal{REFUSED_NO_ROOM, 1, 2}, "Cup").find("It has 1 seat free"),
              std::string::npos);
    // A host that said no more than no.
    EXPECT_EQ(refusedJoinText(JoinRefusal{}, ""), "Could not join the match: its host refused this machine.");
}

TEST(JoinWords, AnUnansweredJoinSaysHowLongItWaited) {
    // The wait is not passed in, so the 10 s belongs to the text itself, and this line has to
    // change along with it.
    EXPECT_EQ(unansweredJoinText("Cup"),
              "Could not join the match of session \"Cup\": the host did not answer within 10 s. Its match may "
              "have ended, or the network between the machines may be down.");
}

} // namespace
