/*
 * Keeps the state of an introduction for the joiner and for the host. On the joiner's side heard()
 * moves Asking to Punching when the directory's MEET names the expected host, and due() ends a
 * stage whose time is up or yields the one datagram to send next. The two share nextMs: heard()
 * sets it to 0 to make the next due() send without delay. Reached is not set here; the caller sets
 * it once the host's discovery reply arrives. The host's side is a list of joiners, each with its
 * own count of punches and next sending time.
 */
#include "session/Introduction.h"

#include "session/DirectoryWire.h"

namespace kickmere {

namespace {

Datagram datagramTo(uint32_t ip, uint16_t port, std::vector<uint8_t> bytes) {
    Datagram d;
    d.ip = ip;
    d.port = port;
    d.bytes = std::move(bytes);
    return d;
}

} // namespace

// Resets everything first, so no token, stage or time from an earlier introduction carries over;
// the first request is due at once.
void Introduction::start(uint32_t atDirectoryIp, uint16_t atDirectoryPort, uint32_t listedIp, uint16_t listedPort,
                         const GUID& listedInstance, int64_t nowMs) {
    *this = Introduction();
    stage = IntroductionStage::Asking;
    directoryIp = atDirectoryIp;
    directoryPort = atDirectoryPort;
    hostIp = listedIp;
    hostPort = listedPort;
    instance = listedInstance;
    startedMs = nextMs = nowMs;
}

std::vector<Datagram> Introduction::due(int64_t nowMs, const std::vector<uint8_t>& probe) {
    if (stage == IntroductionStage::Asking && nowMs - startedMs >= INTRODUCTION_SILENT_MS)
        stage = IntroductionStage::Unanswered;
    // Both limits count from startedMs, so a MEET heard after 900 ms leaves 3100 ms for punching,
    // not a fresh 4000.
    if (stage == IntroductionStage::Punching && nowMs - startedMs >= INTRODUCTION_MS)
        stage = IntroductionStage::Unreachable;
    if (!active() || nowMs < nextMs) return {};
    if (stage == IntroductionStage::Punching) {
        nextMs = nowMs + INTRODUCTION_PROBE_MS;
        return {datagramTo(hostIp, hostPort, probe)};
    }
    directory::Message ask;
    ask.kind = directory::INTRODUCE;
    ask.token = token;
    ask.peerIp = hostIp;
    ask.peerPort = hostPort;
    ask.instance = instance;
    nextMs = nowMs + INTRODUCTION_ASK_MS;
    return {datagramTo(directoryIp, directoryPort, directory::encodeDirectory(ask))};
}

bool Introduction::heard(const uint8_t* data, size_t size, uint32_t fromIp, uint16_t fromPort) {
    directory::Message m;
    if (!active() || !directory::decodeDirectory(data, size, &m)) return false;
    // A host's punch is only claimed here, with no change of stage: it shows that packets arrive,
    // but the join still waits for the reply to a probe.
    if (fromIp == hostIp && fromPort == hostPort)
        return m.kind == directory::PUNCH && (instance.isNull() || m.instance == instance);
    if (fromIp != directoryIp || fromPort != directoryPort) return false;
    if (m.kind == directory::CHALLENGE) {
        token = m.token;
        nextMs = 0; // echo it at once
    } else if (m.kind == directory::NOT_LISTED && stage == IntroductionStage::Asking) {
        stage = IntroductionStage::NotListed;
    } else if (m.kind == directory::MEET && stage == IntroductionStage::Asking && m.peerIp == hostIp &&
               m.peerPort == hostPort && (instance.isNull() || m.instance == instance)) {
        // When the joiner named no instance, the directory's is taken over, and later punches and
        // replies are matched against it.
        instance = m.instance;
        stage = IntroductionStage::Punching;
        nextMs = 0;
    }
    return true;
}

void HostPunches::add(uint32_t ip, uint16_t port, const GUID& instance, int64_t nowMs) {
    PunchTarget target;
    target.ip = ip;
    target.port = port;
    target.instance = instance;
    target.left = HOST_PUNCHES;
    target.nextMs = nowMs;
    // A joiner introduced again gets its full count of punches back in its old place, so one
    // address never takes up two of the slots.
    for (PunchTarget& t : targets) {
        if (t.ip == ip && t.port == port) {
            t = target;
            return;
        }
    }
    // New joiners go to the back, so the front entry is the one that was added first.
    if (targets.size() >= MAX_PUNCH_TARGETS) targets.erase(targets.begin());
    targets.push_back(target);
}

void HostPunches::heardFrom(uint32_t ip, uint16_t port) {
    for (auto it = targets.begin(); it != targets.end(); ++it) {
        if (it->ip == ip && it->port == port) {
            targets.erase(it);
            return;
        }
    }
}

// Sends at most one punch to each joiner per call, so a late call does not cause a burst. With 10
// punches 100 ms apart the last leaves 900 ms after the first at the earliest, and the entry is
// dropped on the following call. Joiners of another instance are dropped without a punch.
std::vector<Datagram> HostPunches::due(int64_t nowMs, const GUID& hosted) {
    std::vector<Datagram> sends;
    for (auto it = targets.begin(); it != targets.end();) {
        if (it->instance != hosted || it->left <= 0) {
            it = targets.erase(it);
            continue;
        }
        if (nowMs >= it->nextMs) {
            directory::Message punch;
            punch.kind = directory::PUNCH;
            punch.instance = hosted;
            sends.push_back(datagramTo(it->ip, it->port, directory::encodeDirectory(punch)));
            --it->left;
            it->nextMs = nowMs + HOST_PUNCH_MS;
        }
        ++it;
    }
    return sends;
}

} // namespace kickmere
