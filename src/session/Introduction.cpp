#include "session/Introduction.h"

#include "session/DirectoryWire.h"
#include "session/SessionImpl.h"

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
    for (PunchTarget& t : targets) {
        if (t.ip == ip && t.port == port) {
            t = target;
            return;
        }
    }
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

// ---- the session object's part ----------------------------------------------

void DirectPlay::Impl::sendFromGameSocket(const Datagram& d) {
    if (!host || d.bytes.empty()) return;
    ENetAddress to;
    to.host = d.ip;
    to.port = d.port;
    ENetBuffer buffer;
    buffer.data = const_cast<uint8_t*>(d.bytes.data());
    buffer.dataLength = d.bytes.size();
    enet_socket_send(host->socket, &to, &buffer, 1);
}

void DirectPlay::Impl::introduceDue() {
    if (!host || !introduction.active()) return;
    wire::Query probe;
    probe.nonce = enumNonce;
    probe.application = enumApplication;
    for (const Datagram& d : introduction.due(steadyMs(), wire::encodeQuery(probe))) sendFromGameSocket(d);
    if (!introduction.active()) netChanged.notify_all();
}

bool DirectPlay::Impl::heardIntroduction(const uint8_t* data, size_t size, uint32_t ip, uint16_t port) {
    if (!introduction.active()) return false;
    wire::Reply reply;
    if (introduction.fromHost(ip, port) && wire::decodeReply(data, size, &reply)) {
        if (reply.nonce != enumNonce || reply.instance != introduction.instance) return true;
        takeReply(data, size, ip, port);
        introduction.stage = IntroductionStage::Reached;
        netChanged.notify_all();
        return true;
    }
    if (!introduction.heard(data, size, ip, port)) return false;
    if (!introduction.active()) netChanged.notify_all();
    return true;
}

int32_t joinThroughDirectory(DirectPlay* directPlay, const char* directoryAddress, const char* hostAddress,
                             const GUID& instance, const GUID& application) {
    if (!directPlay || !directoryAddress || !hostAddress) return DPERR_INVALIDPARAMS;
    uint32_t directoryIp = 0, hostIp = 0;
    uint16_t directoryPort = 0, hostPort = 0;
    // Resolved before the lock: a name lookup may take a while.
    if (!resolveAddress(directoryAddress, directory::DEFAULT_DIRECTORY_PORT, &directoryIp, &directoryPort) ||
        !resolveAddress(hostAddress, 0, &hostIp, &hostPort) || hostPort == 0)
        return DPERR_INVALIDPARAMS;
    DirectPlay::Impl* impl = directPlay->impl;
    std::unique_lock<std::mutex> lock(impl->net);
    if (!impl->initialized) return DPERR_UNINITIALIZED;
    if (impl->open || impl->host) return DPERR_ALREADYINITIALIZED;
    // The game socket is made now: the directory sees the request come from
    // it, and the host's router is opened toward it.
    impl->isHost = false;
    if (!impl->createHost()) return DPERR_CANTCREATESESSION;
    if (application != impl->enumApplication) impl->sessions.clear();
    impl->enumApplication = application;
    if (impl->enumNonce == 0) impl->enumNonce = random32() | 1;
    impl->introduction.start(directoryIp, directoryPort, hostIp, hostPort, instance, steadyMs());
    impl->introduceDue();
    impl->wakeNetworkThread();
    // The network thread moves the introduction on, and ends it by INTRODUCTION_MS.
    impl->netChanged.wait_for(lock, std::chrono::milliseconds(INTRODUCTION_MS + 1000),
                              [impl] { return !impl->introduction.active(); });
    const Introduction done = impl->introduction;
    impl->introduction = Introduction();
    if (done.stage == IntroductionStage::Reached) {
        DPSESSIONDESC2 desc;
        desc.guidInstance = done.instance;
        lock.unlock();
        return impl->openJoin(desc);
    }
    impl->destroyHost();
    return done.stage == IntroductionStage::Punching || done.stage == IntroductionStage::Unreachable
               ? DPERR_UNREACHABLE
               : DPERR_NOSESSIONS;
}

} // namespace kickmere
