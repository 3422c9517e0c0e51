// Every datagram the directory receives goes through its reader, and then
// through the table's answer; the same bytes reach a joiner's introduction as
// though they came from the directory and from the host.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "session/DirectoryWire.h"
#include "session/Introduction.h"
#include "session/SessionDirectory.h"

using namespace kickmere;

namespace {

const uint32_t ASKER_IP = 0x0100000A;
const uint32_t HOST_IP = 0x0200000A;
const uint16_t HOST_PORT = 5000;

// A table with one host listed, so that introductions have someone to reach.
SessionDirectory& tableWithAHost() {
    static SessionDirectory table = [] {
        SessionDirectory t;
        DirectoryEntry entry;
        entry.listing.ip = HOST_IP;
        entry.listing.port = HOST_PORT;
        entry.listing.instance.bytes[0] = 1;
        entry.renewedMs = 1000000;
        entry.token = 7;
        t.entries[directory::addressKey(HOST_IP, HOST_PORT)] = entry;
        return t;
    }();
    return table;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    directory::Message message;
    const bool read = directory::decodeDirectory(data, size, &message);
    if (read) {
        // What decodes must encode back to the same bytes: nothing is read twice or skipped.
        std::vector<uint8_t> again = directory::encodeDirectory(message);
        if (again.size() != size || !std::equal(again.begin(), again.end(), data)) std::abort();
    }
    SessionDirectory& table = tableWithAHost();
    const int64_t now = 1000000;
    const DirectoryAnswer answer = table.handle(data, size, ASKER_IP, 4000, now);
    // Only an asker that echoed its token may get more than it sent.
    const bool echoed = read && tokenFits(table.key, ASKER_IP, 4000, now, message.token);
    if (answer.bytes.size() > size && !echoed) std::abort();
    if (table.entries.size() > directory::MAX_SESSIONS) std::abort();
    // The directory sends elsewhere only to a listed host, for an asker that echoed.
    if (!answer.toHost.empty() &&
        (!echoed || !table.entries.count(directory::addressKey(answer.hostIp, answer.hostPort))))
        std::abort();

    Introduction joiner;
    joiner.start(0x0300000A, 28712, HOST_IP, HOST_PORT, GUID_NULL, now);
    joiner.heard(data, size, 0x0300000A, 28712);
    joiner.heard(data, size, HOST_IP, HOST_PORT);
    const std::vector<Datagram> sent = joiner.due(now, std::vector<uint8_t>(50));
    for (const Datagram& d : sent)
        if (!(d.ip == 0x0300000A && d.port == 28712) && !(d.ip == HOST_IP && d.port == HOST_PORT)) std::abort();

    return 0;
}
