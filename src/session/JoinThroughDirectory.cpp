// The session object's part of a join through the directory: the game socket
// is made before the join, the introduction's datagrams leave from it, and
// what comes back to it is taken off before ENet reads it. A session only
// the directory found is joined this way, whether picked from the list or
// named by its address with a directory.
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

int32_t DirectPlay::Impl::introduce(std::unique_lock<std::mutex>& lock) {
    sources.queryNonce(); // drawn before the host can answer a probe
    const directory::Listing& listed = joining.listing;
    introduction.start(joining.directoryIp, joining.directoryPort, listed.ip, listed.port, listed.instance,
                       steadyMs());
    introduceDue();
    wakeNetworkThread();
    // The network thread moves the introduction on, and ends it by INTRODUCTION_MS.
    netChanged.wait_for(lock, std::chrono::milliseconds(INTRODUCTION_MS + 1000),
                        [this] { return !introduction.active(); });
    const IntroductionStage ended = introduction.stage;
    introduction = Introduction();
    if (ended == IntroductionStage::Reached) return DP_OK;
    return ended == IntroductionStage::Punching || ended == IntroductionStage::Unreachable ? DPERR_UNREACHABLE
                                                                                           : DPERR_NOSESSIONS;
}

// The probe is the discovery query: the host answers it on its game port with
// the token for the address it sees this socket at.
void DirectPlay::Impl::introduceDue() {
    if (!host || !introduction.active()) return;
    wire::Query probe;
    probe.nonce = sources.nonce;
    probe.application = joining.listing.application;
    for (const Datagram& d : introduction.due(steadyMs(), wire::encodeQuery(probe))) sendFromGameSocket(d);
    if (!introduction.active()) netChanged.notify_all();
}

bool DirectPlay::Impl::heardIntroduction(const uint8_t* data, size_t size, uint32_t ip, uint16_t port) {
    if (!introduction.active()) return false;
    wire::Reply reply;
    if (introduction.fromHost(ip, port) && wire::decodeReply(data, size, &reply)) {
        if (reply.nonce != sources.nonce || reply.instance != introduction.instance) return true;
        joining.takeAnswer(reply, ip, port);
        // The list shows it answered too, and where a join goes.
        sources.takeListedAnswer(reply, ip, port);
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
    // Resolved before the lock: a name lookup may take a while.
    KnownSession session;
    session.listed = true;
    if (!resolveAddress(directoryAddress, directory::DEFAULT_DIRECTORY_PORT, &session.directoryIp,
                        &session.directoryPort) ||
        !resolveAddress(hostAddress, 0, &session.listing.ip, &session.listing.port) || session.listing.port == 0)
        return DPERR_INVALIDPARAMS;
    session.listing.instance = instance;
    session.listing.application = application;
    // A joiner that becomes host announces the session too.
    const DirectoryAnnouncer aimed = announcerForDirectory();
    DirectPlay::Impl* impl = directPlay->impl;
    std::unique_lock<std::mutex> lock(impl->net);
    if (!impl->initialized) return DPERR_UNINITIALIZED;
    if (impl->open || impl->host) return DPERR_ALREADYINITIALIZED;
    return impl->join(lock, aimed, session);
}

} // namespace kickmere
