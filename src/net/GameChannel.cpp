#include "net/GameChannel.h"

#include <cstddef>
#include <cstring>

namespace kickmere {

namespace {
// A size announcement is honoured this many times before the receive gives
// up on a queue whose front keeps changing under it.
constexpr int RESIZE_LIMIT = 8;

ReceiveStatus statusOfFailure(int32_t code) {
    switch (code) {
    case DPERR_NOMESSAGES: return NoMessages;
    case DPERR_INVALIDOBJECT: return InvalidObject;
    case DPERR_GENERIC: return GenericError;
    case DPERR_INVALIDPARAMS: return InvalidParams;
    case DPERR_INVALIDPLAYER: return InvalidPlayer;
    default: return Failed;
    }
}

bool keepsBufferOnFailure(ReceiveStatus status) { return status != Failed; }
} // namespace

int32_t GameChannel::bind(ConnectionInfo& info) {
    connection = &info;
    return 0;
}

int32_t GameChannel::send(const GameMessage& message) {
    const uint32_t bytes = static_cast<uint32_t>(message.size() * sizeof(uint16_t));
    if (!connection || !connection->directPlay) return E_FAIL;
    return connection->directPlay->Send(connection->localPlayerId, DPID_ALLPLAYERS, 0, message.data(), bytes);
}

int32_t GameChannel::sendTo(DPID player, const GameMessage& message) {
    if (!connection || !connection->directPlay) return E_FAIL;
    const uint32_t bytes = static_cast<uint32_t>(message.size() * sizeof(uint16_t));
    return connection->directPlay->Send(connection->localPlayerId, player, DPSEND_GUARANTEED, message.data(),
                                        bytes);
}

DPID GameChannel::sessionHost() const {
    if (!connection || !connection->directPlay) return 0;
    DPSESSIONDESC2 desc;
    if (failed(connection->directPlay->GetSessionDesc(&desc))) return 0;
    return desc.user[2];
}

ReceiveStatus GameChannel::receive(GameMessage& buffer, DPID* sender) {
    buffer.clear();
    if (!connection || !connection->directPlay) return InvalidObject;
    DirectPlay* dp = connection->directPlay;
    DPID from = 0, to = 0;
    uint32_t size = 0;
    uint16_t none = 0; // the session wants somewhere to write even when nothing fits
    int32_t code = dp->Receive(&from, &to, DPRECEIVE_ALL, buffer.empty() ? &none : buffer.data(), &size);
    for (int tries = 0; code == DPERR_BUFFERTOOSMALL && tries < RESIZE_LIMIT; ++tries) {
        // As many words as the message has bytes: twice what it needs, and a
        // message shorter than a word still gets a whole zero-filled word.
        buffer.assign(size, 0);
        code = dp->Receive(&from, &to, DPRECEIVE_ALL, buffer.empty() ? &none : buffer.data(), &size);
    }
    if (failed(code)) {
        const ReceiveStatus status = code == DPERR_BUFFERTOOSMALL ? Failed : statusOfFailure(code);
        if (!keepsBufferOnFailure(status)) buffer.clear();
        return status;
    }
    if (sender) *sender = from;
    bytesReceived += size;
    if (size < SHORTEST_MESSAGE_BYTES) return TooShort;
    buffer.resize(size / sizeof(uint16_t));
    return from == DPID_SYSMSG ? SystemMessage : Received;
}

DPID departedPlayer(const GameMessage& m) {
    constexpr size_t bytesNeeded = offsetof(DPMSG_DESTROYPLAYERORGROUP, id) + sizeof(DPID);
    if (m.size() * sizeof(uint16_t) < bytesNeeded) return 0;
    uint32_t type = 0;
    std::memcpy(&type, m.data(), sizeof type);
    if (type != DPSYS_DESTROYPLAYERORGROUP) return 0;
    DPID id = 0;
    std::memcpy(&id, reinterpret_cast<const unsigned char*>(m.data()) + offsetof(DPMSG_DESTROYPLAYERORGROUP, id),
                sizeof id);
    return id;
}

} // namespace kickmere
