// The session object's part of a join through the directory: the game socket
// is made before the join, the introduction's datagrams leave from it, and
// what comes back to it is taken off before ENet reads it.
#include "session/DirectoryWire.h"
#include "session/Introduction.h"
#include "session/SessionImpl.h"

namespace kickmere {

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
