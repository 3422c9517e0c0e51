// Every datagram the directory receives goes through its reader, and then
// through the table's answer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "session/DirectoryWire.h"
#include "session/SessionDirectory.h"

using namespace kickmere;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    directory::Message message;
    const bool read = directory::decodeDirectory(data, size, &message);
    if (read) {
        // What decodes must encode back to the same bytes: nothing is read twice or skipped.
        std::vector<uint8_t> again = directory::encodeDirectory(message);
        if (again.size() != size || !std::equal(again.begin(), again.end(), data)) std::abort();
    }
    static SessionDirectory table;
    const uint32_t ip = 0x0100000A;
    const int64_t now = 1000000;
    const DirectoryAnswer answer = table.handle(data, size, ip, 4000, now);
    // Only an asker that echoed its token may get more than it sent.
    const bool echoed = read && tokenFits(table.key, ip, 4000, now, message.token);
    if (answer.bytes.size() > size && !echoed) std::abort();
    if (table.entries.size() > directory::MAX_SESSIONS) std::abort();
    return 0;
}
