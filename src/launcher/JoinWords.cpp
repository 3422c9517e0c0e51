/*
 * Puts the sentences for a failed join together from one shared opening, couldNotJoin, which names
 * the session only when the name is not empty. So joinedSessionName can answer "" without a
 * session, after a failed query or for a missing name, and the sentences still read whole.
 */
#include "launcher/JoinWords.h"

#include <chrono>
#include <cstring>

#include "launcher/Controls.h"
#include "launcher/ConfigDialog.h"
#include "net/ConnectionInfo.h"
#include "net/Exchange.h"

namespace kickmere {

namespace {
std::string couldNotJoin(const std::string& sessionName) {
    return sessionName.empty() ? std::string("Could not join the match")
                               : "Could not join the match of session \"" + sessionName + "\"";
}

std::string seats(int32_t n) { return std::to_string(n) + (n == 1 ? " seat" : " seats"); }
} // namespace

std::string joinedSessionName(ConnectionInfo& info) {
    if (!info.directPlay) return "";
    DPSESSIONDESC2 desc;
    if (failed(info.directPlay->GetSessionDesc(&desc)) || !desc.sessionName) return "";
    // strnlen stops at MAX_NAME_LENGTH, so a name with no terminator within that length is cut
    // there.
    return shownText(desc.sessionName, strnlen(desc.sessionName, MAX_NAME_LENGTH), MAX_SHOWN_SESSION_NAME);
}

std::string refusedJoinText(const JoinRefusal& refusal, const std::string& sessionName) {
    if (refusal.reason != REFUSED_NO_ROOM) return couldNotJoin(sessionName) + ": its host refused this machine.";
    // With 2 seats free and 2 asked for the join is still refused, which the last clause explains.
    return couldNotJoin(sessionName) + ": it is full. It has " + seats(refusal.freeSeats) +
           " free and this machine asked for " + seats(refusal.seatsAsked) +
           "; a machine gets in only while more seats are free than it asks for.";
}

std::string unansweredJoinText(const std::string& sessionName) {
    // duration_cast drops any part of a second.
    const auto limit = std::chrono::duration_cast<std::chrono::seconds>(JOIN_ANSWER_LIMIT).count();
    return couldNotJoin(sessionName) + ": the host did not answer within " + std::to_string(limit) +
           " s. Its match may have ended, or the network between the machines may be down.";
}

} // namespace kickmere
