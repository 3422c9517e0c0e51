// Every datagram a peer can send goes through these decoders.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "session/Wire.h"

using namespace kickmere;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    wire::Control control;
    if (wire::decodeControl(data, size, &control)) {
        // What decodes must encode back to the same bytes: nothing is read twice or skipped.
        std::vector<uint8_t> again = wire::encodeControl(control);
        if (again.size() != size || !std::equal(again.begin(), again.end(), data)) std::abort();
    }
    wire::Query query;
    wire::decodeQuery(data, size, &query);
    wire::Reply reply;
    if (wire::decodeReply(data, size, &reply)) {
        // An older host's reply ends with the name: it comes back with the
        // value 0 after it, and is otherwise the same.
        std::vector<uint8_t> again = wire::encodeReply(reply);
        const bool older = again.size() == size + 4 && reply.applicationValue == 0;
        if (older) again.resize(size);
        if (again.size() != size || !std::equal(again.begin(), again.end(), data)) std::abort();
    }
    return 0;
}
