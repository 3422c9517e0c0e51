/*
 * Turns result codes into messages for a player. resultWords() looks a code up in a fixed table,
 * and resultText() wraps those words with what was being attempted and the code in hexadecimal, so
 * an unknown code can still be identified from the message.
 */
#include "session/ResultWords.h"

#include <cstdio>

#include "session/DirectPlay.h"

namespace kickmere {

namespace {
// The words are a clause without capital or full stop, because resultText() places them in the
// middle of its sentence.
struct CodeWords {
    int32_t code;
    const char* words;
};

// E_FAIL and DPERR_GENERIC are one code.
const CodeWords CODE_WORDS[] = {
    {E_OUTOFMEMORY, "the computer ran out of memory"},
    {E_FAIL, "no session was chosen, or the operation failed"},
    {DPERR_INVALIDPARAMS, "the address is not a computer's name or IPv4 address, or a value is out of range"},
    {DPERR_INVALIDOBJECT, "no network connection was set up"},
    {DPERR_INVALIDPLAYER, "that player is not in the session"},
    {DPERR_UNINITIALIZED, "no service provider was chosen"},
    {DPERR_ALREADYINITIALIZED, "this machine is in a session already"},
    {DPERR_INVALIDFLAGS, "the operation was asked for in a way this service does not know"},
    {DPERR_NOSESSIONS, "no session of this game answered there (is the host running, and is the address right?)"},
    {DPERR_SESSIONFULL, "the session has all the players it takes"},
    {DPERR_CONNECTIONFAILED, "the host did not answer the connection (it may have left, or a firewall stands between)"},
    {DPERR_NOCONNECTION, "this machine is not in a session"},
    {DPERR_CANTCREATEPLAYER, "this machine has a player in the session already"},
    {DPERR_SENDTOOBIG, "a message was too large to send"},
    {DPERR_BADLOBBYSETTINGS, "the settings handed over by the lobby are damaged"},
    {DPERR_CANTCREATESESSION, "no UDP port could be opened (another program may hold it)"},
    {DPERR_ACCESSDENIED, "the host refused the join (its session is closing, or it no longer hosts)"},
    {DPERR_UNREACHABLE, "the directory introduced this machine to the host, but no packet got through the routers "
                        "between them (a router that gives every destination a port of its own lets none through): "
                        "the host needs a forwarded UDP port, its game port, to be joined from here"},
    {DPERR_NOTLOBBIED, "the program was not started by a lobby"},
    {DPERR_USERCANCEL, "it was cancelled"},
};

// "0x", eight digits and the terminator need 11 bytes.
constexpr int MAX_CODE_TEXT = 16;
} // namespace

// Never returns null, and the string is a literal the caller must not free. The first match wins,
// so a second entry for the same code would not be reached.
const char* resultWords(int32_t code) {
    for (const CodeWords& entry : CODE_WORDS)
        if (entry.code == code) return entry.words;
    return "an unexpected failure";
}

std::string resultText(const std::string& what, int32_t code) {
    char number[MAX_CODE_TEXT];
    // The cast prints a negative code as its 32-bit pattern: -1 gives 0xFFFFFFFF.
    std::snprintf(number, sizeof number, "0x%08X", static_cast<unsigned>(code));
    return what + ": " + resultWords(code) + ". Error " + number + ".";
}

} // namespace kickmere
