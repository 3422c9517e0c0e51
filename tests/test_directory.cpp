// The session directory: its address-bound tokens, its datagrams byte by byte,
// its table's answers with the time passed in, and the program itself on
// loopback.
#include <algorithm>
#include <arpa/inet.h>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <fcntl.h>
#include <poll.h>
#include <set>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "DirectPlayTestSupport.h"
#include "session/AddressToken.h"
#include "session/DirectoryAnnounce.h"
#include "session/MatchRoom.h"
#include "session/DirectoryWire.h"
#include "session/Introduction.h"
#include "session/SessionDirectory.h"
#include "DirectoryProcess.h"

using namespace kickmere;
using namespace kickmere::testing;
using Bytes = std::vector<uint8_t>;

namespace {

// Both addresses are in network byte order, the form in which the table takes and reports a source
// address; ports throughout the tests stay in host order.
const uint32_t HOST_IP = htonl(0xC6336401);  // 198.51.100.1
const uint32_t OTHER_IP = htonl(0xC6336402); // 198.51.100.2
// The table never has to read a clock here: each test passes its time in, counted from this start,
// so expiry, rates and token age can be checked to the exact millisecond without sleeping.
const int64_t START_MS = 1000000;

// Fills the sixteen bytes with consecutive values, so guidOf(0x10) holds 0x10 to 0x1F and
// guidOf(0x40) holds 0x40 to 0x4F. With the starting values used here no result equals GUID_NULL,
// and two different starting values give two different GUIDs.
GUID guidOf(uint8_t first) {
    GUID g;
    for (int i = 0; i < 16; ++i) g.bytes[i] = uint8_t(first + i);
    return g;
}

// The expected log lines depend on these numbers: "3 players, 4 free seats" comes from here. The
// address and port are left unset on purpose, since a registration is listed under the source of
// its datagram; a test that puts a session straight into a page has to fill them in itself.
directory::Listing sessionNamed(const std::string& name) {
    directory::Listing s;
    s.instance = guidOf(0x10);
    s.application = guidOf(0x40);
    s.players = 3;
    s.freeSeats = 4;
    s.version = 0x0100;
    s.name = name;
    return s;
}

Bytes encoded(const directory::Message& m) { return directory::encodeDirectory(m); }

// A token of 0 stands for having none yet. The decoder accepts that in a registration but refuses
// it in kinds such as LIST or INTRODUCE, so first questions of those kinds carry some nonzero
// guess instead.
directory::Message ofKind(directory::Kind kind, uint64_t token = 0) {
    directory::Message m;
    m.kind = kind;
    m.token = token;
    return m;
}

directory::Message registration(uint64_t token, const std::string& name = "Cup") {
    directory::Message m = ofKind(directory::REGISTER, token);
    m.session = sessionNamed(name);
    return m;
}

// A refused datagram marks the test as failed but does not stop it, and the caller then goes on
// with whatever the message holds. An empty answer is refused as well, so a test that expects
// silence looks at bytes.empty() and does not decode.
directory::Message decoded(const Bytes& bytes) {
    directory::Message m;
    EXPECT_TRUE(directory::decodeDirectory(bytes.data(), bytes.size(), &m));
    return m;
}

// Goes through the real encoding, so the table sees exactly what would arrive on a socket, with
// the source address and time given by the caller. A message that the decoder refuses is therefore
// refused here too.
DirectoryAnswer send(SessionDirectory& table, const directory::Message& m, uint32_t ip, uint16_t port, int64_t at) {
    const Bytes bytes = encoded(m);
    return table.handle(bytes.data(), bytes.size(), ip, port, at);
}

// Registers a session from ip:port as a host does: asks, echoes the token.
void registerFrom(SessionDirectory& table, uint32_t ip, uint16_t port, int64_t at, const std::string& name = "Cup") {
    // Each call costs two requests of the source's rate, which is why tests that register many
    // sessions from one address raise perSecond first. Called again for a listed address it acts
    // as a renewal: the question without a token is challenged again, and the echo sets a new
    // renewal time. The ASSERT leaves only this helper, so the calling test carries on after a
    // failure.
    const DirectoryAnswer challenge = send(table, registration(0, name), ip, port, at);
    const DirectoryAnswer taken = send(table, registration(decoded(challenge.bytes).token, name), ip, port, at);
    ASSERT_EQ(decoded(taken.bytes).kind, directory::REGISTERED);
}

// Every listing from the start, page after page, as seen from ip:port.
std::vector<directory::Listing> listAll(SessionDirectory& table, uint32_t ip, uint16_t port, int64_t at,
                                        size_t* largestPage = nullptr) {
    // The token 1 is a wrong guess, nonzero because the decoder refuses a LIST without one. The
    // table answers it with a challenge, and the token in that challenge is then used for all the
    // pages, which works because they are asked for at the same moment. No application is set,
    // which asks for the sessions of every application.
    directory::Message ask = ofKind(directory::LIST, 1);
    ask.token = decoded(send(table, ask, ip, port, at).bytes).token;
    std::vector<directory::Listing> all;
    // The bound ends the test even if a wrong cursor keeps the pages going round; a correct
    // listing leaves the loop at the first page whose cursor is 0.
    for (int pages = 0; pages < 1000; ++pages) {
        const DirectoryAnswer answer = send(table, ask, ip, port, at);
        if (largestPage) *largestPage = std::max(*largestPage, answer.bytes.size());
        const directory::Message page = decoded(answer.bytes);
        EXPECT_EQ(page.kind, directory::PAGE);
        all.insert(all.end(), page.sessions.begin(), page.sessions.end());
        if (page.cursor == 0) break;
        // The cursor goes back exactly as received. What it means is the table's own business, so
        // a caller only compares it with 0.
        ask.cursor = page.cursor;
    }
    return all;
}

} // namespace

TEST(DirectoryToken, FitsOnlyItsOwnAddressAndKeyForOneToTwoPeriods) {
    const TokenKey key = randomTokenKey();
    const uint64_t token = addressToken(key, HOST_IP, 4000, START_MS);
    // The last millisecond of the first full period must still be accepted and the moment two
    // periods on must not. Nothing is claimed for the time between, where acceptance may depend on
    // when within a period the token was made.
    EXPECT_TRUE(tokenFits(key, HOST_IP, 4000, START_MS + TOKEN_PERIOD_MS - 1, token));
    EXPECT_FALSE(tokenFits(key, HOST_IP, 4000, START_MS + 2 * TOKEN_PERIOD_MS, token));
    EXPECT_FALSE(tokenFits(key, OTHER_IP, 4000, START_MS, token));
    EXPECT_FALSE(tokenFits(key, HOST_IP, 4001, START_MS, token));
    EXPECT_FALSE(tokenFits(randomTokenKey(), HOST_IP, 4000, START_MS, token));
    // Zero must not fit, because it is the value a sender uses when it has no token; otherwise a
    // first question could pass for an echo.
    EXPECT_FALSE(tokenFits(key, HOST_IP, 4000, START_MS, 0));
}

TEST(DirectoryWire, EveryKindComesBackAsItWent) {
    directory::Message list = ofKind(directory::LIST, 9);
    list.cursor = 0x1122334455667788ull;
    list.application = guidOf(0x40);
    directory::Message page = ofKind(directory::PAGE);
    page.cursor = 77;
    for (int i = 0; i < 3; ++i) {
        directory::Listing s = sessionNamed("s" + std::to_string(i));
        s.ip = HOST_IP;
        s.port = uint16_t(5000 + i);
        // Cleared so that the message matches what a reader of a page gets back.
        s.application = GUID_NULL; // not carried in a page
        page.sessions.push_back(s);
    }
    directory::Message registered = ofKind(directory::REGISTERED, 11);
    registered.renewMs = directory::RENEW_MS;
    directory::Message introduce = ofKind(directory::INTRODUCE, 12);
    introduce.peerIp = HOST_IP;
    introduce.peerPort = 4000;
    directory::Message named = introduce;
    named.instance = guidOf(0x10);
    directory::Message meet = named;
    // Built from the introduction that names an instance, since a meeting without one is refused
    // by the decoder, while an introduction may leave it null.
    meet.kind = directory::MEET;
    directory::Message punch = ofKind(directory::PUNCH);
    punch.instance = guidOf(0x10);
    // Registrations appear both with and without a token because both are valid on the wire: the
    // first asks for a challenge, the second echoes it.
    const std::vector<directory::Message> all = {ofKind(directory::CHALLENGE, 5), registration(0), registration(6),
                                                 registered, ofKind(directory::LEAVE, 8), list, page, introduce,
                                                 named, meet, ofKind(directory::NOT_LISTED, 13), punch};
    for (const directory::Message& m : all) {
        const Bytes bytes = encoded(m);
        const directory::Message back = decoded(bytes);
        // Messages are compared by encoding the decoded one again, which spares a field-by-field
        // comparison for each kind. A new field is covered only if the encoder writes it and a
        // message above gives it a value other than its default.
        EXPECT_EQ(encoded(back), bytes) << "kind " << int(m.kind);
        // Cut anywhere or lengthened, it is refused whole.
        directory::Message out;
        // Tries every proper prefix, from no bytes at all up to one byte short, so the decoder has
        // to check the length before each read and may not accept a message whose end is missing.
        for (size_t n = 0; n < bytes.size(); ++n)
            EXPECT_FALSE(directory::decodeDirectory(bytes.data(), n, &out)) << "kind " << int(m.kind) << " cut at " << n;
        Bytes longer = bytes;
        longer.push_back(0);
        EXPECT_FALSE(directory::decodeDirectory(longer.data(), longer.size(), &out)) << "kind " << int(m.kind);
    }
}

// Each message has one thing wrong and is otherwise valid. If a second field were out of range
// too, the refusal would no longer show that the named check works, so a new case should start
// from a message that decodes.
TEST(DirectoryWire, RefusesValuesOutOfRange) {
    struct Case {
        const char* what;
        directory::Message message;
    };
    std::vector<Case> cases;
    directory::Message m = registration(1);
    m.session.freeSeats = directory::MAX_SEATS + 1;
    cases.push_back({"more free seats than a session may open", m});
    m = registration(1);
    m.session.players = 17;
    cases.push_back({"more players than a session holds", m});
    m = registration(1);
    m.session.instance = GUID_NULL;
    cases.push_back({"no instance", m});
    cases.push_back({"a list without a token", ofKind(directory::LIST, 0)});
    cases.push_back({"a leave without a token", ofKind(directory::LEAVE, 0)});
    cases.push_back({"a renewal time of 0", ofKind(directory::REGISTERED, 11)});
    m = ofKind(directory::REGISTERED);
    // A valid renewal time is set so that the missing token is the only reason left for the
    // refusal, just as the case before it has a token and lacks only the time.
    m.renewMs = directory::RENEW_MS;
    cases.push_back({"a renewal without a token", m});
    m = ofKind(directory::PAGE);
    m.sessions.push_back(sessionNamed("no address"));
    cases.push_back({"a listing without an address", m});
    m = ofKind(directory::INTRODUCE, 1);
    m.peerPort = 4000;
    cases.push_back({"an introduction to no address", m});
    m.peerIp = HOST_IP;
    m.peerPort = 0;
    cases.push_back({"an introduction to no port", m});
    // The same message is changed step by step: the port is put back before the token is taken
    // away, and the token is put back before the kind becomes MEET. Keeping this order leaves one
    // fault in each case.
    m.peerPort = 4000;
    m.token = 0;
    cases.push_back({"an introduction without a token", m});
    m.kind = directory::MEET;
    m.token = 1;
    cases.push_back({"a meeting of no instance", m});
    cases.push_back({"a punch of no instance", ofKind(directory::PUNCH)});
    cases.push_back({"not listed without a token", ofKind(directory::NOT_LISTED, 0)});
    for (const Case& c : cases) {
        const Bytes bytes = encoded(c.message);
        directory::Message out;
        EXPECT_FALSE(directory::decodeDirectory(bytes.data(), bytes.size(), &out)) << c.what;
    }
    // The remaining two cases cannot be made by setting a field, so they patch a valid challenge:
    // byte 4 holds the protocol version and byte 5 the kind. Patching a datagram that decodes
    // otherwise ties the refusal to that one byte.
    Bytes bytes = encoded(ofKind(directory::CHALLENGE, 5));
    bytes[4] = directory::VERSION + 1;
    directory::Message out;
    EXPECT_FALSE(directory::decodeDirectory(bytes.data(), bytes.size(), &out)) << "another version";
    bytes = encoded(ofKind(directory::CHALLENGE, 5));
    bytes[5] = 99;
    EXPECT_FALSE(directory::decodeDirectory(bytes.data(), bytes.size(), &out)) << "an unknown kind";
}

TEST(Directory, ARegistrationIsTakenOnlyAfterItsTokenIsEchoedAndListsTheSourceAddress) {
    SessionDirectory table;
    const DirectoryAnswer first = send(table, registration(0), HOST_IP, 4000, START_MS);
    EXPECT_EQ(decoded(first.bytes).kind, directory::CHALLENGE);
    // Nothing is stored for a sender that has not proved it receives at its address, so questions
    // from invented sources cannot fill the table.
    EXPECT_TRUE(table.entries.empty());
    const uint64_t token = decoded(first.bytes).token;
    // The name carries an escape character followed by "[2J". The log line must show a space in
    // place of the escape, so that a name sent by a stranger cannot steer the terminal on which
    // the log is read.
    const DirectoryAnswer taken = send(table, registration(token, "Cup\x1b[2J"), HOST_IP, 4000, START_MS);
    EXPECT_EQ(decoded(taken.bytes).renewMs, uint32_t(directory::RENEW_MS));
    EXPECT_EQ(taken.logLine, "registered 198.51.100.1:4000 \"Cup [2J\", 3 players, 4 free seats");
    const std::vector<directory::Listing> listed = listAll(table, OTHER_IP, 6000, START_MS);
    ASSERT_EQ(listed.size(), 1u);
    // The message itself named no address. What is listed is the source of the datagram, so a host
    // cannot register some other machine.
    EXPECT_EQ(listed[0].ip, HOST_IP);
    EXPECT_EQ(listed[0].port, 4000);
    EXPECT_EQ(listed[0].freeSeats, 4);
    EXPECT_EQ(listed[0].instance, guidOf(0x10));
}

TEST(Directory, AForgedRegistrationIsNotListed) {
    SessionDirectory table;
    const uint64_t hostToken = decoded(send(table, registration(0), HOST_IP, 4000, START_MS).bytes).token;
    struct Case {
        const char* what;
        uint64_t token;
        uint32_t ip;
        uint16_t port;
    };
    const Case cases[] = {
        {"another address's token", hostToken, OTHER_IP, 4000},
        {"another port's token", hostToken, HOST_IP, 4001},
        {"a guessed token", hostToken ^ 1, HOST_IP, 4000},
        {"an old token", addressToken(table.key, HOST_IP, 4000, START_MS - 2 * TOKEN_PERIOD_MS), HOST_IP, 4000},
    };
    for (const Case& c : cases) {
        const DirectoryAnswer answer = send(table, registration(c.token), c.ip, c.port, START_MS);
        // A refused token is answered with a fresh challenge and not with silence, so an honest
        // host whose token has grown too old can echo the new one and carry on.
        EXPECT_EQ(decoded(answer.bytes).kind, directory::CHALLENGE) << c.what;
        EXPECT_TRUE(table.entries.empty()) << c.what;
    }
    // Four is one for each case. The first registration, sent with token 0, does not count as a
    // refusal, since it only asks for a challenge.
    EXPECT_EQ(table.refused[REFUSED_TOKEN], 4u);
    EXPECT_EQ(table.refusalSummary(), "refused 4 with a token not theirs");
    // Reading the summary also resets the counts, so a second call straight after has nothing to
    // tell. Later checks in a test see only the refusals since the last call.
    EXPECT_EQ(table.refusalSummary(), "");
    // A leave needs the token too: nobody else can drop an entry.
    registerFrom(table, HOST_IP, 4000, START_MS);
    send(table, ofKind(directory::LEAVE, hostToken), OTHER_IP, 4000, START_MS);
    EXPECT_EQ(table.entries.size(), 1u);
}

TEST(Directory, ListRequestsWithoutAnEchoedTokenGetNoMoreThanTheySent) {
    SessionDirectory table;
    table.perSecond = 100000; // every request from one test address counts
    // Two hundred sessions with names of 200 characters are far more than one page holds, so there
    // is a large answer to be had by anyone who gets past the challenge.
    for (uint16_t i = 0; i < 200; ++i) registerFrom(table, HOST_IP, uint16_t(4000 + i), START_MS, std::string(200, 'n'));
    // A flood from forged sources, each asking once: every answer is a
    // challenge no larger than the request.
    size_t in = 0, out = 0;
    for (uint32_t i = 1; i <= 5000; ++i) {
        const Bytes ask = encoded(ofKind(directory::LIST, i));
        const DirectoryAnswer answer = table.handle(ask.data(), ask.size(), htonl(0x0A000000 + i), 7000, START_MS);
        ASSERT_LE(answer.bytes.size(), ask.size());
        in += ask.size();
        out += answer.bytes.size();
    }
    EXPECT_LE(out, in);
    size_t largestPage = 0;
    EXPECT_EQ(listAll(table, OTHER_IP, 6000, START_MS, &largestPage).size(), 200u);
    EXPECT_LE(largestPage, directory::MAX_PAGE_BYTES);
}

TEST(Directory, PagesListEverySessionOnceAndOnlyOfTheApplicationAsked) {
    SessionDirectory table;
    table.perSecond = 100000; // every request from one test address counts
    // The name lengths run from 0 to 89 and start over, so listings differ in size and a page can
    // fill up at many different points. An entry lost or repeated where one page ends and the next
    // begins would show in the counts below.
    for (uint16_t i = 0; i < 300; ++i) registerFrom(table, HOST_IP, uint16_t(4000 + i), START_MS, std::string(i % 90, 'a'));
    // Registered by hand, question and then echo, because registerFrom always uses the application
    // of sessionNamed. The token must come from a challenge to this same address and port.
    directory::Message other = registration(0);
    other.session.application = guidOf(0x80);
    other.token = decoded(send(table, other, OTHER_IP, 9, START_MS).bytes).token;
    send(table, other, OTHER_IP, 9, START_MS);
    size_t largestPage = 0;
    const std::vector<directory::Listing> all = listAll(table, OTHER_IP, 6000, START_MS, &largestPage);
    // The ports tell the sessions apart: 4000 to 4299 and port 9 make 301. A vector of 301 entries
    // together with a set of 301 ports shows that none is missing and none came twice. All
    // registrations share one instance, so entries are kept by address and port, not by instance.
    std::set<uint16_t> ports;
    for (const directory::Listing& s : all) ports.insert(s.port);
    EXPECT_EQ(all.size(), 301u);
    EXPECT_EQ(ports.size(), 301u);
    EXPECT_LE(largestPage, directory::MAX_PAGE_BYTES);
    // Made directly with the table's key, which saves the round of question and challenge; it
    // equals what a challenge to this address would carry at this time.
    directory::Message ask = ofKind(directory::LIST, addressToken(table.key, OTHER_IP, 6000, START_MS));
    ask.application = guidOf(0x80);
    const directory::Message page = decoded(send(table, ask, OTHER_IP, 6000, START_MS).bytes);
    ASSERT_EQ(page.sessions.size(), 1u);
    EXPECT_EQ(page.sessions[0].port, 9);
    EXPECT_EQ(page.cursor, 0u);
}

TEST(Directory, AnEntryNotRenewedFor30SecondsIsDroppedAndALeaveDropsItAtOnce) {
    SessionDirectory table;
    // Port 4001 is registered once and runs out at exactly 30 s. Port 4000 is renewed at 10 s and
    // 20 s, so it lasts until 50 s: still listed at 49,999 ms, gone at 50,000 ms.
    registerFrom(table, HOST_IP, 4000, START_MS);
    registerFrom(table, HOST_IP, 4001, START_MS);
    // Renewed at 10 s and 20 s: the last renewal counts.
    registerFrom(table, HOST_IP, 4000, START_MS + 10000);
    registerFrom(table, HOST_IP, 4000, START_MS + 20000);
    EXPECT_EQ(table.expire(START_MS + 29999).size(), 0u);
    const std::vector<std::string> expired = table.expire(START_MS + 30000);
    ASSERT_EQ(expired.size(), 1u);
    EXPECT_EQ(expired[0], "expired 198.51.100.1:4001 \"Cup\", 3 players, 4 free seats");
    // Between sweeps a page already leaves out what is past its time.
    EXPECT_EQ(listAll(table, OTHER_IP, 6000, START_MS + 49999).size(), 1u);
    // No sweep has run since 30 s, so it is the page itself that compares each entry with the
    // time. Relying on expire alone would show joiners dead sessions between two sweeps.
    EXPECT_EQ(listAll(table, OTHER_IP, 6000, START_MS + 50000).size(), 0u);
    registerFrom(table, HOST_IP, 4002, START_MS + 50000);
    const uint64_t token = addressToken(table.key, HOST_IP, 4002, START_MS + 50000);
    const DirectoryAnswer left = send(table, ofKind(directory::LEAVE, token), HOST_IP, 4002, START_MS + 50001);
    EXPECT_EQ(left.logLine, "left 198.51.100.1:4002 \"Cup\", 3 players, 4 free seats");
    // Looks for this one address instead of expecting an empty table, since the entry of port 4000
    // ran out without a call to expire that would have swept it.
    EXPECT_EQ(table.entries.count(directory::addressKey(HOST_IP, 4002)), 0u);
}

TEST(Directory, ATableWithShorterTimesTellsHostsItsRenewalAndDropsEntriesAtItsExpiry) {
    SessionDirectory table;
    // The times belong to the table and not to the protocol: the renewal time travels to the host
    // in the REGISTERED answer, so a host follows whatever its directory is set to.
    table.renewMs = 2500;
    table.expiryMs = 7500;
    const uint64_t token = decoded(send(table, registration(0), HOST_IP, 4000, START_MS).bytes).token;
    EXPECT_EQ(decoded(send(table, registration(token), HOST_IP, 4000, START_MS).bytes).renewMs, 2500u);
    EXPECT_EQ(listAll(table, OTHER_IP, 6000, START_MS + 7499).size(), 1u);
    EXPECT_EQ(table.expire(START_MS + 7499).size(), 0u);
    // The page is asked for before the sweep. That expire then still returns one entry shows that
    // listing merely skipped it, so its end is still reported once by the sweep.
    EXPECT_EQ(listAll(table, OTHER_IP, 6000, START_MS + 7500).size(), 0u);
    EXPECT_EQ(table.expire(START_MS + 7500).size(), 1u);
}

TEST(Directory, HoldsTenThousandSessionsAndRefusesMoreButStillRenews) {
    SessionDirectory table;
    table.perSecond = 100000;
    for (uint32_t i = 0; i < directory::MAX_SESSIONS; ++i)
        registerFrom(table, htonl(0x0A000000 + i), 4000, START_MS);
    EXPECT_EQ(table.entries.size(), directory::MAX_SESSIONS);
    const uint32_t late = htonl(0x0B000001);
    const uint64_t token = decoded(send(table, registration(0), late, 4000, START_MS).bytes).token;
    // A full table still hands out challenges, as the line before shows, because they cost it no
    // entry. Only the echo is turned down, with no answer at all, and counted as REFUSED_FULL.
    EXPECT_TRUE(send(table, registration(token), late, 4000, START_MS).bytes.empty());
    EXPECT_EQ(table.refused[REFUSED_FULL], 1u);
    EXPECT_EQ(table.entries.size(), directory::MAX_SESSIONS);
    // The limit applies to new entries only. An address already listed must be let through, or a
    // full directory would lose its hosts one by one as their renewals failed. Ten seconds on, no
    // entry has expired, so the table is still full at this point.
    registerFrom(table, htonl(0x0A000000), 4000, START_MS + 10000);
}

TEST(Directory, EachSourceIsHeldToItsRateAndEachLoopbackSocketIsASource) {
    SessionDirectory table;
    table.perSecond = 5;
    const Bytes ask = encoded(ofKind(directory::LIST, 1));
    // Counts how many of the given number of identical requests get an answer. The token is a
    // guess, so each answer is a challenge, and an empty one means that the request was over the
    // rate.
    auto answered = [&](uint32_t ip, uint16_t port, int64_t at, int times) {
        int n = 0;
        for (int i = 0; i < times; ++i) n += !table.handle(ask.data(), ask.size(), ip, port, at).bytes.empty();
        return n;
    };
    EXPECT_EQ(answered(HOST_IP, 4000, START_MS, 20), 5);
    // Half a second later the allowance of five is still used up, and changing the port does not
    // help: elsewhere an address is the source. On loopback, where all programs share one address,
    // address and port together are, as the last two counts show.
    EXPECT_EQ(answered(HOST_IP, 4001, START_MS + 500, 20), 0) << "another port of the same address";
    EXPECT_EQ(answered(HOST_IP, 4000, START_MS + 1000, 20), 5) << "the next second";
    const uint32_t loopback = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(answered(loopback, 4000, START_MS, 20), 5);
    EXPECT_EQ(answered(loopback, 4001, START_MS, 20), 5);
    EXPECT_NE(table.refusalSummary().find("over the rate limit"), std::string::npos);
}

namespace {

// The joiner asks from ip:port, echoing its token; the answer to the echo.
DirectoryAnswer introduceFrom(SessionDirectory& table, uint32_t ip, uint16_t port, uint32_t hostIp, uint16_t hostPort,
                              int64_t at, const GUID& instance = GUID_NULL) {
    // The token 1 is a nonzero guess that draws a challenge. Both requests count toward the
    // joiner's rate. Leaving the instance null asks for whichever session is listed at the host's
    // address; any other value must match the listed one.
    directory::Message ask = ofKind(directory::INTRODUCE, 1);
    ask.peerIp = hostIp;
    ask.peerPort = hostPort;
    ask.instance = instance;
    const Bytes first = encoded(ask);
    const DirectoryAnswer challenge = table.handle(first.data(), first.size(), ip, port, at);
    // Before the echo: no larger than the question, and nothing to the host.
    EXPECT_LE(challenge.bytes.size(), first.size());
    EXPECT_TRUE(challenge.toHost.empty());
    ask.token = decoded(challenge.bytes).token;
    return send(table, ask, ip, port, at);
}

} // namespace

TEST(DirectoryIntroduction, TellsEachSideTheOthersAddressAsSeenAndSendsOnlyToTheListedHost) {
    SessionDirectory table;
    registerFrom(table, HOST_IP, 4000, START_MS, "Far");
    // The entry keeps the token that the host echoed. The meeting sent to the host has to carry
    // this same value, because the announcer compares it with its own before it punches.
    const uint64_t hostToken = table.entries.begin()->second.token;
    const DirectoryAnswer answer = introduceFrom(table, OTHER_IP, 6000, HOST_IP, 4000, START_MS);
    const directory::Message toJoiner = decoded(answer.bytes);
    EXPECT_EQ(toJoiner.kind, directory::MEET);
    EXPECT_EQ(toJoiner.peerIp, HOST_IP);
    EXPECT_EQ(toJoiner.peerPort, 4000);
    EXPECT_EQ(toJoiner.instance, guidOf(0x10));
    EXPECT_TRUE(tokenFits(table.key, OTHER_IP, 6000, START_MS, toJoiner.token));
    // The answer to the joiner and the datagram for the host come out of one call, each with its
    // own destination. hostIp and hostPort are where the caller has to send toHost, and they come
    // from the listed entry.
    EXPECT_EQ(answer.hostIp, HOST_IP);
    EXPECT_EQ(answer.hostPort, 4000);
    const directory::Message toHost = decoded(answer.toHost);
    EXPECT_EQ(toHost.kind, directory::MEET);
    EXPECT_EQ(toHost.peerIp, OTHER_IP);
    EXPECT_EQ(toHost.peerPort, 6000);
    EXPECT_EQ(toHost.token, hostToken) << "the host's own token shows it comes from the directory";
    EXPECT_EQ(answer.logLine, "introduced 198.51.100.2:6000 to 198.51.100.1:4000 \"Far\", 3 players, 4 free seats");
    // Named by its instance too.
    EXPECT_EQ(decoded(introduceFrom(table, OTHER_IP, 6001, HOST_IP, 4000, START_MS, guidOf(0x10)).bytes).kind,
              directory::MEET);
}

TEST(DirectoryIntroduction, SendsNothingToAnAddressNoHostRegisteredOrRenews) {
    struct Case {
        const char* what;
        uint32_t ip;
        uint16_t port;
        GUID instance;
        int64_t at;
    };
    const Case cases[] = {
        {"an address nobody registered", htonl(0x08080808), 53, GUID_NULL, START_MS},
        {"another port of the host", HOST_IP, 4001, GUID_NULL, START_MS},
        {"another instance", HOST_IP, 4000, guidOf(0x20), START_MS},
        {"an entry past its renewal", HOST_IP, 4000, GUID_NULL, START_MS + directory::EXPIRY_MS},
    };
    for (const Case& c : cases) {
        // A new table for each case keeps the rate and the entries of one from affecting the next.
        // The last case asks exactly EXPIRY_MS after registering, the first moment at which the
        // entry no longer counts, although no sweep has removed it.
        SessionDirectory table;
        registerFrom(table, HOST_IP, 4000, START_MS);
        const DirectoryAnswer answer = introduceFrom(table, OTHER_IP, 6000, c.ip, c.port, c.at, c.instance);
        EXPECT_EQ(decoded(answer.bytes).kind, directory::NOT_LISTED) << c.what;
        EXPECT_TRUE(answer.toHost.empty()) << c.what;
    }
    // An asker that has not echoed its token reaches nobody, however often it asks.
    SessionDirectory table;
    registerFrom(table, HOST_IP, 4000, START_MS);
    // The token is nonzero, so the datagram decodes, but it was not made for this address.
    // Repeating the question must not wear the check down, or a stranger could have the directory
    // send to a host on behalf of someone else's address.
    directory::Message forged = ofKind(directory::INTRODUCE, 0x1234);
    forged.peerIp = HOST_IP;
    forged.peerPort = 4000;
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(send(table, forged, OTHER_IP, 6000, START_MS).toHost.empty());
}

TEST(DirectoryIntroduction, AHostIsIntroducedAtMostTenTimesASecond) {
    SessionDirectory table;
    // The thirty joiners share one address and send two requests each, sixty in all. The source
    // limit is raised above that so that only the limit per host can refuse any.
    table.perSecond = 1000;
    registerFrom(table, HOST_IP, 4000, START_MS);
    int introduced = 0;
    // Of 30 introductions asked for in the same second, 10 reach the host and the other 20 are
    // counted as over the rate limit. A second later the host can be introduced again. The limit
    // protects the host, so it holds whichever port the joiner asks from.
    for (int i = 0; i < 30; ++i)
        introduced += !introduceFrom(table, OTHER_IP, uint16_t(6000 + i), HOST_IP, 4000, START_MS).toHost.empty();
    EXPECT_EQ(introduced, MAX_INTRODUCTIONS_PER_SECOND);
    EXPECT_EQ(table.refusalSummary(), "refused 20 over the rate limit");
    EXPECT_FALSE(introduceFrom(table, OTHER_IP, 7000, HOST_IP, 4000, START_MS + 1000).toHost.empty());
}

namespace {

// The joiner's introduction and the host's announcer, fed through one table
// as the network would carry their datagrams, with no router between.
struct Meeting {
    SessionDirectory table;
    DirectoryAnnouncer host;
    Introduction joiner;
    int64_t now = START_MS;
    const uint32_t directoryIp = htonl(0x7F000001);
    const uint32_t joinerIp = OTHER_IP;
    std::vector<Datagram> toJoiner;  // what the host sent the joiner

    Meeting() {
        host.aim("127.0.0.1:4100");
        // Two turns are needed: the first registration brings back a challenge, and the second
        // echoes its token, which is due at once without moving the time.
        for (int i = 0; i < 2; ++i) fromHost(host.due(now, sessionNamed("Far")));
    }
    // A datagram from the host's game socket to the directory.
    void fromHost(const Bytes& bytes) {
        const DirectoryAnswer answer = table.handle(bytes.data(), bytes.size(), HOST_IP, 4000, now);
        host.heard(answer.bytes.data(), answer.bytes.size(), directoryIp, 4100, now);
    }
    // Everything due at now, and what it is answered with at once.
    void step(const Bytes& probe = Bytes(50, 1)) {
        // The first round carries the question and its challenge, the second the echo and the
        // meeting, which goes to both sides. The further rounds leave room for anything else due
        // at the same moment. The time does not move in between.
        for (int round = 0; round < 4; ++round) {
            for (const Datagram& d : joiner.due(now, probe)) {
                if (d.ip != directoryIp) continue; // the probes to the host are not answered here
                const DirectoryAnswer answer = table.handle(d.bytes.data(), d.bytes.size(), joinerIp, 6000, now);
                joiner.heard(answer.bytes.data(), answer.bytes.size(), directoryIp, 4100);
                if (!answer.toHost.empty())
                    host.heard(answer.toHost.data(), answer.toHost.size(), directoryIp, 4100, now);
            }
        }
        // Punches are gathered and not delivered, so a test can count them and look at their
        // addresses before it feeds them to the joiner.
        for (Datagram& d : host.punches.due(now, guidOf(0x10))) toJoiner.push_back(d);
    }
};

} // namespace

TEST(Introduction, AsksEchoesItsTokenAndThenBothSidesSendTowardEachOther) {
    Meeting m;
    ASSERT_TRUE(m.host.listed);
    m.joiner.start(m.directoryIp, 4100, HOST_IP, 4000, GUID_NULL, m.now);
    m.step();
    EXPECT_EQ(m.joiner.stage, IntroductionStage::Punching) << "the echo goes at once, the meeting comes back";
    // The joiner started without an instance and takes it from the meeting, so from here on it
    // knows which session it is about to reach.
    EXPECT_EQ(m.joiner.instance, guidOf(0x10));
    // The joiner's probes go to the host as listed, every INTRODUCTION_PROBE_MS.
    const Bytes probe(50, 7);
    m.now += INTRODUCTION_PROBE_MS;
    const std::vector<Datagram> first = m.joiner.due(m.now, probe);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].ip, HOST_IP);
    EXPECT_EQ(first[0].port, 4000);
    EXPECT_EQ(first[0].bytes, probe);
    // These two calls look ahead without moving m.now: one millisecond before the next interval
    // nothing is due, and at the interval exactly one probe is.
    EXPECT_TRUE(m.joiner.due(m.now + INTRODUCTION_PROBE_MS - 1, probe).empty());
    EXPECT_EQ(m.joiner.due(m.now + INTRODUCTION_PROBE_MS, probe).size(), 1u);
    // The host punches toward the joiner's address as the directory saw it,
    // HOST_PUNCHES times, HOST_PUNCH_MS apart.
    for (int i = 0; i < 3 * HOST_PUNCHES; ++i) {
        m.now += HOST_PUNCH_MS;
        m.step();
    }
    ASSERT_EQ(m.toJoiner.size(), size_t(HOST_PUNCHES));
    for (const Datagram& d : m.toJoiner) {
        EXPECT_EQ(d.ip, m.joinerIp);
        EXPECT_EQ(d.port, 6000);
        EXPECT_TRUE(m.joiner.heard(d.bytes.data(), d.bytes.size(), HOST_IP, 4000)) << "a punch is taken off";
    }
    // A joiner whose punches are used up is dropped, so it does not take one of the limited places
    // from a later one.
    EXPECT_TRUE(m.host.punches.targets.empty());
}

TEST(Introduction, EndsUnreachableAtItsTimeAndUnansweredOrNotListedEarlier) {
    Meeting m;
    m.joiner.start(m.directoryIp, 4100, HOST_IP, 4000, GUID_NULL, m.now);
    m.step();
    ASSERT_EQ(m.joiner.stage, IntroductionStage::Punching);
    // Both times count from the start of the introduction, not from the moment the meeting came.
    // One millisecond before the end it is still active; at the end, due sends nothing more and
    // sets the stage to Unreachable.
    m.joiner.due(START_MS + INTRODUCTION_MS - 1, Bytes(50));
    EXPECT_TRUE(m.joiner.active());
    EXPECT_TRUE(m.joiner.due(START_MS + INTRODUCTION_MS, Bytes(50)).empty());
    EXPECT_EQ(m.joiner.stage, IntroductionStage::Unreachable);
    static_assert(INTRODUCTION_MS < 5000, "a join that cannot get through fails within 5 s");

    Introduction silent;
    silent.start(m.directoryIp, 4100, HOST_IP, 4000, GUID_NULL, START_MS);
    int asked = 0;
    // Steps of 10 ms run for twice the silent time, so a question sent after giving up would be
    // counted too. The total equals the silent time divided by the interval: the first goes out at
    // the start, and none at the moment it gives up.
    for (int64_t t = START_MS; t < START_MS + 2 * INTRODUCTION_SILENT_MS; t += 10) asked += int(silent.due(t, {}).size());
    EXPECT_EQ(silent.stage, IntroductionStage::Unanswered);
    EXPECT_EQ(asked, int(INTRODUCTION_SILENT_MS / INTRODUCTION_ASK_MS));

    // The same object is started again after ending as Unreachable, so start has to clear what the
    // last attempt left behind. Port 4001 was never registered, and the directory says so at once;
    // the joiner need not wait for its time to run out.
    m.joiner.start(m.directoryIp, 4100, HOST_IP, 4001, GUID_NULL, m.now);
    m.step();
    EXPECT_EQ(m.joiner.stage, IntroductionStage::NotListed);
}

TEST(Introduction, TakesOnlyTheDirectorysAnswersAboutItsHostAndTheHostsPunches) {
    Introduction joiner;
    const uint32_t directoryIp = htonl(0x7F000001);
    joiner.start(directoryIp, 4100, HOST_IP, 4000, guidOf(0x10), START_MS);
    directory::Message meet = ofKind(directory::MEET, 5);
    meet.peerIp = HOST_IP;
    meet.peerPort = 4000;
    meet.instance = guidOf(0x10);
    const Bytes fromDirectory = encoded(meet);
    // The result of heard says whether the datagram was meant for the introduction, not whether it
    // changed anything. From a stranger's address it is false and the caller keeps the datagram;
    // from the directory it is true even for a meeting that is then ignored.
    EXPECT_FALSE(joiner.heard(fromDirectory.data(), fromDirectory.size(), OTHER_IP, 4100)) << "from elsewhere";
    meet.peerPort = 4001;
    Bytes other = encoded(meet);
    EXPECT_TRUE(joiner.heard(other.data(), other.size(), directoryIp, 4100));
    EXPECT_EQ(joiner.stage, IntroductionStage::Asking) << "a meeting with another host";
    meet.peerPort = 4000;
    meet.instance = guidOf(0x20);
    other = encoded(meet);
    joiner.heard(other.data(), other.size(), directoryIp, 4100);
    EXPECT_EQ(joiner.stage, IntroductionStage::Asking) << "a meeting with another session";
    directory::Message punch = ofKind(directory::PUNCH);
    punch.instance = guidOf(0x10);
    const Bytes punched = encoded(punch);
    EXPECT_FALSE(joiner.heard(punched.data(), punched.size(), OTHER_IP, 4000)) << "a punch from elsewhere";
    // A punch from the host's own address is taken off although the joiner is still asking: it can
    // overtake the meeting, since the two travel by different paths.
    EXPECT_TRUE(joiner.heard(punched.data(), punched.size(), HOST_IP, 4000));
    // This datagram was encoded before the message was changed, so it still names the right host
    // and session. That it now moves the stage on shows that the wrong meetings before it left no
    // trace.
    EXPECT_TRUE(joiner.heard(fromDirectory.data(), fromDirectory.size(), directoryIp, 4100));
    EXPECT_EQ(joiner.stage, IntroductionStage::Punching);
}

TEST(HostPunches, StopOnceTheJoinerIsHeardAreBoundedAndOnlyForTheHostedSession) {
    HostPunches punches;
    punches.add(OTHER_IP, 6000, guidOf(0x10), START_MS);
    // A target for another session may be added, and the session is checked only when punches are
    // due, against the instance hosted at that time.
    punches.add(OTHER_IP, 6001, guidOf(0x20), START_MS);
    const std::vector<Datagram> first = punches.due(START_MS, guidOf(0x10));
    ASSERT_EQ(first.size(), 1u) << "none toward a joiner of another session";
    EXPECT_EQ(first[0].port, 6000);
    EXPECT_EQ(decoded(first[0].bytes).kind, directory::PUNCH);
    EXPECT_EQ(decoded(first[0].bytes).instance, guidOf(0x10));
    punches.heardFrom(OTHER_IP, 6000);
    EXPECT_TRUE(punches.due(START_MS + HOST_PUNCH_MS, guidOf(0x10)).empty());
    // A hundred joiners are added, yet the list stays at MAX_PUNCH_TARGETS. The bound limits both
    // the memory and the number of datagrams a host sends in one turn, however many introductions
    // arrive.
    for (int i = 0; i < 100; ++i) punches.add(OTHER_IP, uint16_t(7000 + i), guidOf(0x10), START_MS);
    EXPECT_EQ(punches.targets.size(), MAX_PUNCH_TARGETS);
    EXPECT_EQ(punches.due(START_MS, guidOf(0x10)).size(), MAX_PUNCH_TARGETS);
}

TEST(DirectoryAnnouncer, TakesAnIntroductionOnlyWithItsListedToken) {
    Meeting m;
    ASSERT_TRUE(m.host.listed);
    // Flipping one bit makes a token that is surely not the listed one. The datagram is still
    // taken off, since it comes from the directory's address, but no target is added: address and
    // token must both be right.
    directory::Message meet = ofKind(directory::MEET, m.host.listedToken ^ 1);
    meet.peerIp = OTHER_IP;
    meet.peerPort = 6000;
    meet.instance = guidOf(0x10);
    Bytes bytes = encoded(meet);
    EXPECT_TRUE(m.host.heard(bytes.data(), bytes.size(), m.directoryIp, 4100, m.now));
    EXPECT_TRUE(m.host.punches.targets.empty()) << "another token";
    meet.token = m.host.listedToken;
    bytes = encoded(meet);
    EXPECT_FALSE(m.host.heard(bytes.data(), bytes.size(), OTHER_IP, 4100, m.now));
    EXPECT_TRUE(m.host.punches.targets.empty()) << "from another address than the directory's";
    EXPECT_TRUE(m.host.heard(bytes.data(), bytes.size(), m.directoryIp, 4100, m.now));
    EXPECT_EQ(m.host.punches.targets.size(), 1u);
}

TEST(DirectoryAnnouncer, RegistersEchoesItsTokenRenewsAndLeaves) {
    SessionDirectory table;
    DirectoryAnnouncer host;
    ASSERT_TRUE(host.aim("127.0.0.1:4100"));
    const uint32_t directoryIp = host.ip;
    const uint32_t hostIp = htonl(0xC6336403);
    int64_t now = START_MS;
    // Each datagram goes to the table as from the host, each answer back.
    auto exchange = [&](const Bytes& sent) {
        const DirectoryAnswer answer = table.handle(sent.data(), sent.size(), hostIp, 5000, now);
        if (!answer.bytes.empty()) {
            EXPECT_TRUE(host.heard(answer.bytes.data(), answer.bytes.size(), directoryIp, 4100, now));
        }
    };
    exchange(host.due(now, sessionNamed("Far")));
    EXPECT_TRUE(table.entries.empty());
    exchange(host.due(now, sessionNamed("Far"))); // the echo is due at once
    ASSERT_EQ(table.entries.size(), 1u);
    EXPECT_TRUE(host.listed);
    // Once listed, the host stays quiet until one millisecond before the renewal time, and renews
    // at exactly that time.
    EXPECT_TRUE(host.due(now + directory::RENEW_MS - 1, sessionNamed("Far")).empty());
    now += directory::RENEW_MS;
    exchange(host.due(now, sessionNamed("Far")));
    EXPECT_EQ(table.entries.begin()->second.renewedMs, now);
    // Renewed every 10 s, the host keeps a token young enough: five minutes
    // of renewals, across several token periods, are never refused.
    for (int i = 0; i < 30; ++i) {
        now += directory::RENEW_MS;
        exchange(host.due(now, sessionNamed("Far")));
        ASSERT_EQ(table.entries.begin()->second.renewedMs, now) << "renewal " << i;
    }
    // The summary counts refused tokens, so an empty one shows that no renewal had to go back
    // through a challenge, although the token from the start of the test has long run out.
    EXPECT_EQ(table.refusalSummary(), "");
    exchange(host.leave());
    EXPECT_TRUE(table.entries.empty());
    // Leaving forgets the listing, so a second call has nothing to send, and closing a session
    // twice does no harm.
    EXPECT_TRUE(host.leave().empty());
}

TEST(DirectoryAnnouncer, AsksAgainSoonerWhileUnansweredAndTakesOnlyTheDirectorysDatagrams) {
    DirectoryAnnouncer host;
    EXPECT_FALSE(host.aim(""));
    EXPECT_TRUE(host.due(START_MS, sessionNamed("Far")).empty()) << "aimed nowhere: nothing is sent";
    ASSERT_TRUE(host.aim("127.0.0.1"));
    EXPECT_EQ(host.port, directory::DEFAULT_DIRECTORY_PORT);
    std::vector<int64_t> sentAt;
    // No answer ever comes back, so this records the schedule of a host whose directory is down.
    // The waits are 1, 2, 4 and 8 s and then 10 s each time: doubling, held at the normal renewal
    // interval.
    for (int64_t t = START_MS; t < START_MS + 40000; t += 100)
        if (!host.due(t, sessionNamed("Far")).empty()) sentAt.push_back(t - START_MS);
    EXPECT_EQ(sentAt, (std::vector<int64_t>{0, 1000, 3000, 7000, 15000, 25000, 35000}));
    directory::Message challenge = ofKind(directory::CHALLENGE, 77);
    const Bytes bytes = encoded(challenge);
    EXPECT_FALSE(host.heard(bytes.data(), bytes.size(), host.ip, uint16_t(host.port + 1), START_MS)) << "another port";
    EXPECT_FALSE(host.heard(bytes.data(), bytes.size(), OTHER_IP, host.port, START_MS)) << "another address";
    // Neither of the two foreign datagrams may leave its token behind. If it did, anyone could
    // replace the host's token and make its next registration fail.
    EXPECT_EQ(host.token, 0u);
    EXPECT_TRUE(host.heard(bytes.data(), bytes.size(), host.ip, host.port, START_MS));
    EXPECT_EQ(host.token, 77u);
}

TEST(DirectoryAnnouncer, TellsTheRoomTheGameToldOrElseThePlayersTheSessionTakes) {
    // MATCH_ROOM_TOLD marks the number as told by the game, which keeps a told 0, meaning full,
    // apart from a plain 0, meaning nothing told. A told 99 is cut to MAX_SEATS, or the decoder
    // would refuse the registration. Without the mark the room is the limit less the players: 10 -
    // 3 = 7.
    EXPECT_EQ(freeSeatsToTell(MATCH_ROOM_TOLD | 5, 3, 10), 5);
    EXPECT_EQ(freeSeatsToTell(MATCH_ROOM_TOLD | 0, 3, 10), 0);
    EXPECT_EQ(freeSeatsToTell(MATCH_ROOM_TOLD | 99, 3, 10), directory::MAX_SEATS);
    EXPECT_EQ(freeSeatsToTell(0, 3, 10), 7);
    EXPECT_EQ(freeSeatsToTell(0, 10, 10), 0);
}

// ---- the program ----------------------------------------------------------

TEST(DirectoryProgram, ListsWhatARealSocketRegisteredDropsItOnLeavingAndEndsCalmly) {
    DirectoryProcess program;
    ASSERT_TRUE(program.start()) << program.log;
    const long ticksAtStart = program.cpuTicks();
    ASSERT_GE(ticksAtStart, 0);
    Asker host, joiner;
    directory::Message reply;
    // The registration goes out with token 0 and yet REGISTERED comes back, so ask answers the
    // challenge by itself. Further down, send and answer are used separately, because there the
    // challenge itself is wanted.
    ASSERT_TRUE(host.ask(registration(0, "Over the wire"), program.port, &reply));
    EXPECT_EQ(reply.kind, directory::REGISTERED);
    ASSERT_TRUE(joiner.ask(ofKind(directory::LIST, 1), program.port, &reply));
    ASSERT_EQ(reply.sessions.size(), 1u);
    EXPECT_EQ(reply.sessions[0].port, host.port());
    EXPECT_EQ(reply.sessions[0].name, "Over the wire");
    host.send(ofKind(directory::LEAVE, 12345), program.port); // a token not the host's: refused
    directory::Message challenge;
    // Asks only to learn the token of this socket. The question without a token leaves the
    // existing entry alone, and the token in the challenge then proves the leave.
    host.send(registration(0), program.port);
    ASSERT_TRUE(host.answer(&challenge));
    host.send(ofKind(directory::LEAVE, challenge.token), program.port);
    EXPECT_TRUE(program.readUntil("left 127.0.0.1:" + std::to_string(host.port()), 2000)) << program.log;
    ASSERT_TRUE(joiner.ask(ofKind(directory::LIST, 1), program.port, &reply));
    EXPECT_TRUE(reply.sessions.empty());
    // The count is 1 because only the leave with the made-up token was refused; the questions that
    // drew challenges do not count.
    EXPECT_TRUE(program.readUntil("refused 1 with a token not theirs", 2500)) << program.log;
    EXPECT_EQ(roomText(1, 1), "1 player, 1 free seat");
    // Waiting, it sleeps: a second and a half of nothing costs next to no time.
    usleep(1500000);
    // The limit covers the whole run since the start, the requests above included. A program that
    // polled in a loop instead of waiting would use far more ticks during the pause.
    EXPECT_LT(program.cpuTicks() - ticksAtStart, 20);
    EXPECT_EQ(program.stop(SIGTERM), 0);
    EXPECT_NE(program.log.find("registered 127.0.0.1:" + std::to_string(host.port()) + " \"Over the wire\""),
              std::string::npos)
        << program.log;
    EXPECT_NE(program.log.find("ending on SIGTERM with 0 sessions listed"), std::string::npos) << program.log;
}

namespace {

// The sessions the directory lists, as a machine elsewhere asks for them.
std::vector<directory::Listing> listed(uint16_t directoryPort) {
    Asker asker;
    directory::Message reply;
    if (!asker.ask(ofKind(directory::LIST, 1), directoryPort, &reply)) return {};
    return reply.sessions;
}

} // namespace

TEST(DirectoryProgram, AHostAnnouncesItsSessionAtItsGamePortAndClosingDropsItAtOnce) {
    kickmere::testing::useOwnDiscoveryPort();
    DirectoryProcess program;
    ASSERT_TRUE(program.start()) << program.log;
    // Set before the session is hosted, so that the host's registration goes to this program and
    // to no other directory.
    setenv("KICKMERE_DIRECTORY", ("127.0.0.1:" + std::to_string(program.port)).c_str(), 1);
    std::vector<directory::Listing> sessions;
    {
        kickmere::testing::Peer host;
        const GUID app = GUID::random();
        ASSERT_EQ(host.host(app, "Far away"), DP_OK);
        ASSERT_EQ(host.createPlayer("hostess"), DP_OK);
        ASSERT_TRUE(program.readUntil("registered", 3000)) << program.log;
        sessions = listed(program.port);
        ASSERT_EQ(sessions.size(), 1u);
        EXPECT_EQ(sessions[0].port, gamePortOf(host.dp));
        EXPECT_EQ(sessions[0].name, "Far away");
        // Null although the session was hosted under a random application, because a page does not
        // carry that field.
        EXPECT_EQ(sessions[0].application, GUID_NULL);
        EXPECT_EQ(sessions[0].players, 1);
        EXPECT_EQ(sessions[0].version, directory::gameVersion());
        // The waits that follow are far shorter than the 30 s after which an entry runs out, so
        // the entry can vanish in time only if closing sends a leave.
        host.dp->Close();
        EXPECT_TRUE(program.readUntil("left 127.0.0.1:" + std::to_string(sessions[0].port), 2000)) << program.log;
        EXPECT_TRUE(listed(program.port).empty());
    }
    unsetenv("KICKMERE_DIRECTORY");
}

TEST(DirectoryProgram, ADirectoryThatDoesNotAnswerChangesNothingForLocalPlay) {
    kickmere::testing::useOwnDiscoveryPort();
    // A port where nothing listens: the registrations go nowhere.
    Asker nobody;
    nobody.send(ofKind(directory::CHALLENGE, 1), 9); // binds it to a port of its own
    // This socket is open and receives but never replies, which is how a dead or wrong directory
    // looks to the host. The local join below must work regardless.
    setenv("KICKMERE_DIRECTORY", ("127.0.0.1:" + std::to_string(nobody.port())).c_str(), 1);
    const GUID app = GUID::random();
    kickmere::testing::Peer host, joiner;
    ASSERT_EQ(host.host(app, "Local"), DP_OK);
    ASSERT_EQ(host.createPlayer("hostess"), DP_OK);
    ASSERT_EQ(joiner.join(app), DP_OK);
    ASSERT_EQ(joiner.createPlayer("guest"), DP_OK);
    EXPECT_TRUE(kickmere::testing::knowsPlayer(host.dp, joiner.id));
    EXPECT_TRUE(kickmere::testing::knowsPlayer(joiner.dp, host.id));
    // The asking socket heard the host's registration, which it never answered.
    directory::Message heard;
    // Shows that the host really tried to register; otherwise the test would also pass with
    // announcing switched off.
    ASSERT_TRUE(nobody.answer(&heard, 2000));
    EXPECT_EQ(heard.kind, directory::REGISTER);
    unsetenv("KICKMERE_DIRECTORY");
}

TEST(DirectoryProgram, AFloodOfListRequestsGetsNoMoreBytesThanItSentAndIsHeldToTheRate) {
    DirectoryProcess program;
    ASSERT_TRUE(program.start({"--rate", "20"})) << program.log;
    Asker flood;
    const Bytes ask = encoded(ofKind(directory::LIST, 1));
    for (int i = 0; i < 2000; ++i) flood.send(ofKind(directory::LIST, uint64_t(i + 1)), program.port);
    size_t answers = 0, bytes = 0;
    uint8_t buffer[2048];
    // Reads until half a second passes without a datagram, since the number of answers is not
    // known beforehand. Each answer is checked by itself too, as a total alone could hide a single
    // one larger than its request.
    for (pollfd p{flood.fd, POLLIN, 0}; poll(&p, 1, 500) > 0; p.revents = 0) {
        const ssize_t n = recv(flood.fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        ++answers;
        bytes += size_t(n);
        EXPECT_LE(size_t(n), ask.size());
    }
    EXPECT_GT(answers, 0u);
    // The flood may fall across the boundary between two seconds and so use two allowances of 20,
    // which is why 40 is the bound and not 20.
    EXPECT_LE(answers, 40u) << "20 a second, over at most two seconds";
    EXPECT_LE(bytes, 2000 * ask.size());
    EXPECT_TRUE(program.readUntil("over the rate limit", 2500)) << program.log;
    EXPECT_EQ(program.stop(SIGTERM), 0);
}

TEST(DirectoryProgram, RefusesAnUnusableCommandLine) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--port", "0"}, {"--port", "65536"}, {"--port"}, {"--rate", "x"}, {"--what"}}) {
        std::string line = directoryProgram();
        for (const std::string& a : args) line += " '" + a + "'";
        // Exit status 64 is the usual code for wrong usage. The message on standard error is
        // thrown away, and the arguments are quoted so that the shell passes them on unchanged.
        EXPECT_EQ(WEXITSTATUS(std::system((line + " 2>/dev/null").c_str())), 64) << line;
    }
}

TEST(DirectoryProgram, AJoinerIntroducedThroughTheDirectoryJoinsTheListedSession) {
    kickmere::testing::useOwnDiscoveryPort();
    DirectoryProcess program;
    ASSERT_TRUE(program.start()) << program.log;
    const std::string at = "127.0.0.1:" + std::to_string(program.port);
    setenv("KICKMERE_DIRECTORY", at.c_str(), 1);
    const GUID app = GUID::random();
    kickmere::testing::Peer host, joiner, stranger, unanswered;
    ASSERT_EQ(host.host(app, "Far away"), DP_OK);
    ASSERT_EQ(host.createPlayer("hostess"), DP_OK);
    ASSERT_TRUE(program.readUntil("registered", 3000)) << program.log;
    // Taken away once the host is listed, so the joiners below reach the directory only through
    // the address passed to joinThroughDirectory.
    unsetenv("KICKMERE_DIRECTORY");
    const std::string listedAt = "127.0.0.1:" + std::to_string(gamePortOf(host.dp));
    ASSERT_EQ(joinThroughDirectory(joiner.dp, at.c_str(), listedAt.c_str(), GUID_NULL, app), DP_OK);
    ASSERT_EQ(joiner.createPlayer("guest"), DP_OK);
    EXPECT_TRUE(kickmere::testing::knowsPlayer(host.dp, joiner.id));
    EXPECT_TRUE(kickmere::testing::knowsPlayer(joiner.dp, host.id));
    EXPECT_TRUE(program.readUntil("introduced 127.0.0.1:", 2000)) << program.log;
    // Directory datagrams from anyone else reach neither game socket's ENet,
    // and a forged introduction makes the host punch nobody.
    Asker forger;
    // The forger is given the true instance of the session, so a refusal cannot be put down to a
    // wrong one and has to come from the sender's address or the token.
    DPSESSIONDESC2 hosted;
    ASSERT_EQ(host.dp->GetSessionDesc(&hosted), DP_OK);
    directory::Message punch = ofKind(directory::PUNCH);
    punch.instance = hosted.guidInstance;
    forger.send(punch, gamePortOf(host.dp)); // binds the forger to a port of its own
    directory::Message forged = ofKind(directory::MEET, 1);
    forged.peerIp = htonl(INADDR_LOOPBACK);
    // The forged meeting names the forger's own port as the joiner. If either game socket believed
    // it, the punch would arrive right here, where the wait below would see it.
    forged.peerPort = forger.port();
    forged.instance = hosted.guidInstance;
    for (uint16_t to : {gamePortOf(host.dp), gamePortOf(joiner.dp)}) {
        forger.send(forged, to);
        forger.send(punch, to);
    }
    directory::Message unasked;
    EXPECT_FALSE(forger.answer(&unasked, 500)) << "kind " << int(unasked.kind);
    EXPECT_TRUE(kickmere::testing::knowsPlayer(host.dp, joiner.id));
    EXPECT_TRUE(kickmere::testing::knowsPlayer(joiner.dp, host.id));
    // A session the directory does not list there, and a directory that
    // does not answer: no session, and the object is free for another join.
    const std::string elsewhere = "127.0.0.1:" + std::to_string(gamePortOf(host.dp) ^ 1);
    EXPECT_EQ(joinThroughDirectory(stranger.dp, at.c_str(), elsewhere.c_str(), GUID_NULL, app), DPERR_NOSESSIONS);
    EXPECT_EQ(joinThroughDirectory(stranger.dp, at.c_str(), listedAt.c_str(), guidOf(0x77), app), DPERR_NOSESSIONS);
    Asker nobody;
    nobody.send(ofKind(directory::CHALLENGE, 1), 9); // a port of its own, where nothing answers
    const std::string silent = "127.0.0.1:" + std::to_string(nobody.port());
    EXPECT_EQ(joinThroughDirectory(unanswered.dp, silent.c_str(), listedAt.c_str(), GUID_NULL, app), DPERR_NOSESSIONS);
    // An address without a port is an error of the caller and is reported as such, unlike the
    // cases above, where the request is well formed but no session can be reached.
    EXPECT_EQ(joinThroughDirectory(stranger.dp, at.c_str(), "127.0.0.1", GUID_NULL, app), DPERR_INVALIDPARAMS);
    // The same object joins properly after three failed attempts, so each failure must have left
    // it without a session or a pending introduction.
    ASSERT_EQ(joinThroughDirectory(stranger.dp, at.c_str(), listedAt.c_str(), GUID_NULL, app), DP_OK);
    EXPECT_EQ(program.stop(SIGTERM), 0);
}
