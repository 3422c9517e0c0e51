// The session directory as a process on loopback, with 10,000 sessions
// registered from 10,000 sockets of this program's own.
//   bench_directory --benchmark_filter=Registrations   renewals a second, each answered
//   bench_directory --benchmark_filter=Pages           list pages a second, each answered
// Both report the directory's resident memory (rss_kb) with the table full,
// and rss_empty_kb before the first registration.
#include <benchmark/benchmark.h>

#include <memory>
#include <thread>
#include <sys/resource.h>
#include <vector>

#include "../tests/DirectoryProcess.h"

using namespace kickmere;
using namespace kickmere::testing;

namespace {

constexpr size_t SESSIONS = directory::MAX_SESSIONS;
// Questions in flight at once: well within a loopback socket's buffer.
constexpr size_t WINDOW = 64;

directory::Message registration(uint64_t token, size_t i) {
    directory::Message m;
    m.kind = directory::REGISTER;
    m.token = token;
    for (int b = 0; b < 16; ++b) m.session.instance.bytes[b] = uint8_t(i >> (8 * (b % 4)) ^ b);
    m.session.instance.bytes[15] = 1;
    m.session.players = 2;
    m.session.freeSeats = 2;
    m.session.version = directory::gameVersion();
    m.session.name = "bench session " + std::to_string(i);
    return m;
}

struct Bench {
    DirectoryProcess program;
    std::vector<std::unique_ptr<Asker>> hosts;
    std::vector<uint64_t> tokens;
    long emptyKb = 0;
    std::thread logReader;
    bool ready = false;

    // Starts the directory without a rate limit that would hold one bench
    // socket back, and registers SESSIONS sessions, a window at a time.
    bool setUp() {
        rlimit files{};
        getrlimit(RLIMIT_NOFILE, &files);
        files.rlim_cur = std::max<rlim_t>(files.rlim_cur, std::min<rlim_t>(files.rlim_max, SESSIONS + 256));
        setrlimit(RLIMIT_NOFILE, &files);
        if (!program.start({"--rate", "1000000"})) return false;
        // Its log is read and let go, so that a full pipe never holds it up.
        logReader = std::thread([fd = program.output] {
            char buffer[4096];
            while (read(fd, buffer, sizeof buffer) > 0) {}
        });
        logReader.detach();
        emptyKb = program.residentKb();
        for (size_t i = 0; i < SESSIONS; ++i) {
            hosts.push_back(std::make_unique<Asker>());
            if (hosts.back()->fd < 0) return false;
        }
        tokens.assign(SESSIONS, 0);
        for (size_t start = 0; start < SESSIONS; start += WINDOW) {
            const size_t end = std::min(SESSIONS, start + WINDOW);
            for (int round = 0; round < 2; ++round) {
                for (size_t i = start; i < end; ++i) hosts[i]->send(registration(tokens[i], i), program.port);
                for (size_t i = start; i < end; ++i) {
                    directory::Message reply;
                    if (!hosts[i]->answer(&reply, 2000)) return false;
                    if (reply.kind == directory::CHALLENGE) tokens[i] = reply.token;
                }
            }
        }
        ready = true;
        return true;
    }
};

Bench& bench() {
    static Bench b;
    static bool tried = false;
    if (!tried) {
        tried = true;
        b.setUp();
    }
    return b;
}

void reportMemory(benchmark::State& state, Bench& b) {
    state.counters["rss_kb"] = double(b.program.residentKb());
    state.counters["rss_empty_kb"] = double(b.emptyKb);
}

void BM_DirectoryRegistrations(benchmark::State& state) {
    Bench& b = bench();
    if (!b.ready) {
        state.SkipWithError("the directory did not take 10,000 sessions");
        return;
    }
    size_t next = 0;
    for (auto _ : state) {
        const size_t start = next;
        for (size_t k = 0; k < WINDOW; ++k) {
            const size_t i = (start + k) % SESSIONS;
            b.hosts[i]->send(registration(b.tokens[i], i), b.program.port);
        }
        for (size_t k = 0; k < WINDOW; ++k) {
            directory::Message reply;
            if (!b.hosts[(start + k) % SESSIONS]->answer(&reply, 2000) || reply.kind != directory::REGISTERED) {
                state.SkipWithError("a renewal was not answered");
                return;
            }
        }
        next = (start + WINDOW) % SESSIONS;
    }
    state.SetItemsProcessed(int64_t(state.iterations() * WINDOW));
    reportMemory(state, b);
}

void BM_DirectoryPages(benchmark::State& state) {
    Bench& b = bench();
    Asker asker;
    directory::Message ask;
    ask.kind = directory::LIST;
    ask.token = 1;
    directory::Message reply;
    // The first question is answered with the token to echo.
    if (b.ready) asker.send(ask, b.program.port);
    if (!b.ready || !asker.answer(&reply) || reply.kind != directory::CHALLENGE) {
        state.SkipWithError("the directory did not answer a list");
        return;
    }
    ask.token = reply.token;
    // The cursors of the first pages, so that the questions ask all over the table.
    std::vector<uint64_t> cursors = {0};
    for (size_t k = 0; k < WINDOW; ++k) {
        ask.cursor = cursors.back();
        asker.send(ask, b.program.port);
        if (!asker.answer(&reply) || reply.kind != directory::PAGE || reply.cursor == 0) break;
        cursors.push_back(reply.cursor);
    }
    size_t listings = 0;
    for (auto _ : state) {
        for (size_t k = 0; k < WINDOW; ++k) {
            ask.cursor = cursors[k % cursors.size()];
            asker.send(ask, b.program.port);
        }
        for (size_t k = 0; k < WINDOW; ++k) {
            if (!asker.answer(&reply, 2000) || reply.kind != directory::PAGE) {
                state.SkipWithError("a page was not answered");
                return;
            }
            listings += reply.sessions.size();
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations() * WINDOW));
    state.counters["listings_per_page"] = double(listings) / double(state.iterations() * WINDOW);
    reportMemory(state, b);
}

} // namespace

BENCHMARK(BM_DirectoryRegistrations)->UseRealTime()->MinTime(2.0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DirectoryPages)->UseRealTime()->MinTime(2.0)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
