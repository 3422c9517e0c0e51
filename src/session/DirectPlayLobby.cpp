// The lobby object: the connection settings a lobby launcher handed to this
// process, and the connect that opens the session they name.
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "session/DirectPlay.h"
#include "session/DirectoryAnnounce.h"
#include "session/LobbyLaunch.h"
#include "session/LobbySettings.h"

namespace kickmere {

namespace {

constexpr uint32_t LOBBY_JOIN_TIMEOUT_MS = 5000;
// The hand-over is a few hundred bytes in memory: reading it takes no time at all.
constexpr int LOBBY_READ_LIMIT_MS = 1000;

std::mutex settingsMutex;
bool settingsRead = false;
int32_t inheritedCode = DPERR_NOTLOBBIED;
LobbySettings inheritedSettings;

// A join by address where a directory is named (--directory or
// KICKMERE_DIRECTORY): when the directory lists a session at that address,
// the join goes through its introduction; when it lists none there, or does
// not answer, the join goes as any other.
int32_t joinAddress(DirectPlay* directPlay, const LobbySettings& settings) {
    const std::string through = directoryAddress();
    std::string host;
    uint16_t port = 0;
    if (!through.empty() && splitHostPort(settings.address, &host, &port) && port != 0) {
        const int32_t code =
            joinThroughDirectory(directPlay, through.c_str(), settings.address.c_str(), GUID_NULL, settings.application);
        if (code != DPERR_NOSESSIONS) return code;
    }
    return joinSessionAt(directPlay, settings.address.c_str(), settings.application, LOBBY_JOIN_TIMEOUT_MS);
}

} // namespace

// Reads the settings block from the descriptor named in the environment, once
// per process; the descriptor is closed and the variable removed so nothing
// this process starts inherits them.
int32_t readInheritedLobbySettings(LobbySettings* out) {
    const char* env = std::getenv(LOBBY_FD_VARIABLE);
    if (!env) return DPERR_NOTLOBBIED;
    std::string text = env;
    unsetenv(LOBBY_FD_VARIABLE);
    if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos)
        return DPERR_BADLOBBYSETTINGS;
    int fd = std::atoi(text.c_str());
    if (fd < 3) return DPERR_BADLOBBYSETTINGS;
    struct stat info;
    if (fstat(fd, &info) != 0) return DPERR_BADLOBBYSETTINGS;
    int32_t code = DPERR_BADLOBBYSETTINGS;
    // Only a private block of our own that is there in full: a sealed memory
    // file (or a regular file). A pipe or FIFO could be held open for writing
    // and keep the program waiting before any window shows.
    if (S_ISREG(info.st_mode) && info.st_uid == geteuid() && info.st_size <= off_t(MAX_LOBBY_SETTINGS_TEXT)) {
        std::string block;
        char buffer[1024];
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(LOBBY_READ_LIMIT_MS);
        bool whole = false;
        while (std::chrono::steady_clock::now() < deadline) {
            ssize_t n = read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) break;
            if (n == 0) {
                whole = true;
                break;
            }
            block.append(buffer, size_t(n));
            if (block.size() > MAX_LOBBY_SETTINGS_TEXT) break;
        }
        if (whole) code = parseLobbySettings(reinterpret_cast<const uint8_t*>(block.data()), block.size(), out);
    }
    close(fd);
    return code;
}

struct DirectPlayLobby::Impl {
    bool changed = false;
    LobbySettings settings;

    int32_t current(LobbySettings* out) {
        if (changed) {
            *out = settings;
            return DP_OK;
        }
        // Read once, when handed over: the descriptor is gone afterwards.
        std::lock_guard<std::mutex> lock(settingsMutex);
        if (!settingsRead) {
            inheritedCode = readInheritedLobbySettings(&inheritedSettings);
            settingsRead = inheritedCode != DPERR_NOTLOBBIED;
        }
        if (failed(inheritedCode)) return inheritedCode;
        *out = inheritedSettings;
        return DP_OK;
    }
};

DirectPlayLobby::DirectPlayLobby() : impl(new Impl) {}
DirectPlayLobby::~DirectPlayLobby() { delete impl; }

int32_t directPlayLobbyCreate(DirectPlayLobby** out) {
    if (!out) return DPERR_INVALIDPARAMS;
    *out = new (std::nothrow) DirectPlayLobby;
    return *out ? DP_OK : E_OUTOFMEMORY;
}

uint32_t DirectPlayLobby::Release() {
    delete this;
    return 0;
}

int32_t DirectPlayLobby::GetConnectionSettings(uint32_t appId, void* data, uint32_t* size) {
    if (!size) return DPERR_INVALIDPARAMS;
    LobbySettings settings;
    int32_t code = impl->current(&settings);
    if (failed(code)) return code;
    uint32_t needed = connectionBlockSize(settings);
    if (!data || *size < needed) {
        *size = needed;
        return DPERR_BUFFERTOOSMALL;
    }
    writeConnectionBlock(settings, data);
    *size = needed;
    return DP_OK;
}

int32_t DirectPlayLobby::SetConnectionSettings(uint32_t flags, uint32_t appId, const DPLCONNECTION* connection) {
    if (!connection) return DPERR_INVALIDPARAMS;
    LobbySettings settings;
    int32_t code = readConnectionBlock(*connection, &settings);
    if (failed(code)) return code;
    impl->settings = settings;
    impl->changed = true;
    return DP_OK;
}

int32_t DirectPlayLobby::Connect(uint32_t flags, DirectPlay** out) {
    if (!out) return DPERR_INVALIDPARAMS;
    *out = nullptr;
    LobbySettings settings;
    int32_t code = impl->current(&settings);
    if (failed(code)) return code;
    DirectPlay* directPlay = nullptr;
    code = createDirectPlay(&directPlay);
    if (failed(code)) return code;
    uint8_t connection[MAX_CONNECTION_DATA];
    makeConnectionData(nullptr, connection, sizeof connection);
    code = directPlay->InitializeConnection(connection, 0);
    if (succeeded(code)) {
        if (settings.flags == DPLCONNECTION_CREATESESSION) {
            DPSESSIONDESC2 desc;
            desc.flags = settings.sessionFlags;
            desc.maxPlayers = settings.maxPlayers;
            desc.guidApplication = settings.application;
            desc.sessionName = settings.sessionName.c_str();
            code = directPlay->Open(&desc, DPOPEN_CREATE);
        } else {
            code = joinAddress(directPlay, settings);
        }
    }
    if (failed(code)) {
        directPlay->Release();
        return code;
    }
    *out = directPlay;
    return DP_OK;
}

} // namespace kickmere
