// kickmere-lobby: starts kickmere straight into a session, or lists sessions.
//   kickmere-lobby host [--session NAME] [--player NAME] [GAME OPTION]...
//   kickmere-lobby join ADDRESS[:PORT] [--player NAME] [--directory HOST[:PORT]] [GAME OPTION]...
//   kickmere-lobby list [--directory HOST[:PORT]] [ADDRESS[:PORT]]...
// Game options (kickmere --help lists them, --max-fps N for one) are handed on
// to kickmere's command line as they are; kickmere checks them.
// The connection settings travel to kickmere in a sealed anonymous memory file
// whose descriptor it inherits (named in KICKMERE_LOBBY_FD): never on the
// command line or in a file that other local users could read or change.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "session/DirectoryAnnounce.h"
#include "session/LobbyLaunch.h"
#include "session/LobbySettings.h"
#include "session/SessionDirectory.h"
#include "session/ShownText.h"

using namespace kickmere;

namespace {

const char* GAME_APP_GUID_TEXT = "{5BFDB060-06A4-11D0-9C4F-00A0C905425E}";

const char* const USAGE = "usage: kickmere-lobby host [--session NAME] [--player NAME] [GAME OPTION]...\n"
                          "       kickmere-lobby join ADDRESS[:PORT] [--player NAME] [--directory HOST[:PORT]] [GAME OPTION]...\n"
                          "       kickmere-lobby list [--directory HOST[:PORT]] [ADDRESS[:PORT]]...\n"
                          "       kickmere-lobby --help | --version\n"
                          "Game options are kickmere's own (see kickmere --help), such as --max-fps N.\n";

int usage() {
    std::fputs(USAGE, stderr);
    return 64;
}

std::string computerName() {
    char name[200] = {};
    if (gethostname(name, sizeof name - 1) != 0 || !name[0]) return "Session";
    return name;
}

std::string loginName() {
    struct passwd* user = getpwuid(geteuid());
    return user && user->pw_name && user->pw_name[0] ? user->pw_name : "unknown";
}

bool validValue(const std::string& text) {
    if (text.empty() || text.size() > MAX_NAME_LENGTH) return false;
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return false;
    return true;
}

// kickmere next to this program first, else the one on PATH.
std::string programToStart(bool* searchPath) {
    *searchPath = false;
    if (const char* chosen = std::getenv("KICKMERE_LOBBY_PROGRAM")) return chosen;
    char self[PATH_MAX] = {};
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        std::string path(self, size_t(n));
        std::string beside = path.substr(0, path.rfind('/') + 1) + "kickmere";
        if (access(beside.c_str(), X_OK) == 0) return beside;
    }
    *searchPath = true;
    return "kickmere";
}

// The lobby's own options; any other option is the game's.
bool isGameOption(const std::string& word) {
    return word.compare(0, 2, "--") == 0 && word != "--player" && word != "--session" && word != "--application";
}

// ---- list ------------------------------------------------------------------

constexpr uint32_t LIST_SEARCH_MS = 1000;
constexpr size_t MAX_SHOWN_NAME = 64;

struct ListContext {
    DirectPlay* directPlay = nullptr;
    size_t printed = 0;
};

// One line per session: the session service merged what every source found.
bool printSession(const DPSESSIONDESC2* desc, uint32_t*, uint32_t flags, void* context) {
    if ((flags & DPESC_TIMEDOUT) || !desc) return false;
    ListContext* c = static_cast<ListContext*>(context);
    const char* name = desc->sessionName ? desc->sessionName : "";
    const uint32_t freeSeats = freeSeatsToTell(desc->user[3], desc->currentPlayers, desc->maxPlayers);
    std::printf("%s: %s, at %s, found %s\n", shownText(name, strnlen(name, MAX_NAME_LENGTH), MAX_SHOWN_NAME).c_str(),
                roomText(desc->currentPlayers, freeSeats).c_str(),
                listedSessionAddress(c->directPlay, desc->guidInstance).c_str(), foundWaysText(desc->user[0]).c_str());
    ++c->printed;
    return true;
}

// The local network, the typed addresses (which join KICKMERE_PEERS) and the
// directory, through the session service's own sources, as the
// configuration window searches; false when the service could not search.
bool searchEverywhere(const std::vector<std::string>& addresses, const std::string& directoryAt,
                      const GUID& application) {
    std::string peers;
    for (const std::string& a : addresses) peers += (peers.empty() ? "" : ",") + a;
    if (const char* more = std::getenv("KICKMERE_PEERS")) peers += (peers.empty() ? "" : ",") + std::string(more);
    if (!peers.empty()) setenv("KICKMERE_PEERS", peers.c_str(), 1);
    DirectPlay* directPlay = nullptr;
    if (createDirectPlay(&directPlay) != DP_OK) return false;
    std::vector<uint8_t> connection(MAX_CONNECTION_DATA);
    const std::string provider = directoryAt.empty() ? "" : DIRECTORY_PREFIX + directoryAt;
    connection.resize(makeConnectionData(provider.c_str(), connection.data(), uint32_t(connection.size())));
    ListContext context;
    context.directPlay = directPlay;
    const bool bound = !connection.empty() && directPlay->InitializeConnection(connection.data(), 0) == DP_OK;
    if (bound) {
        DPSESSIONDESC2 desc;
        desc.guidApplication = application;
        directPlay->EnumSessions(&desc, LIST_SEARCH_MS, printSession, &context, 0);
        if (!directoryAt.empty() && !directoryAnswered(directPlay))
            std::fprintf(stderr, "kickmere-lobby: the directory at %s did not answer\n",
                         shownText(directoryAt.data(), directoryAt.size(), MAX_SHOWN_NAME).c_str());
        if (context.printed == 0) std::fprintf(stderr, "kickmere-lobby: no session found\n");
    }
    directPlay->Release();
    return bound;
}

int listSessions(int argc, char** argv, const GUID& application) {
    std::vector<std::string> addresses;
    std::string directoryAt = directoryAddress();
    for (int at = 2; at < argc; ++at) {
        const std::string word = argv[at];
        std::string host;
        uint16_t port = 0;
        if (word == "--directory" && at + 1 < argc && splitHostPort(argv[at + 1], &host, &port)) {
            directoryAt = argv[++at];
        } else if (uint32_t ip = 0; word.compare(0, 1, "-") != 0 && resolveAddress(word, 0, &ip, &port)) {
            addresses.push_back(word);
        } else {
            std::fprintf(stderr, "kickmere-lobby: not an address: %s\n",
                         shownText(word.data(), word.size(), MAX_SHOWN_NAME).c_str());
            return 64;
        }
    }
    if (!searchEverywhere(addresses, directoryAt, application)) {
        std::fprintf(stderr, "kickmere-lobby: the session service could not search\n");
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    LobbySettings settings;
    GUID::parse(GAME_APP_GUID_TEXT, &settings.application);
    std::string action = argv[1];
    // Asked for, so on standard output; a command line that cannot be used
    // gets the same text on standard error.
    if (action == "--help" || action == "-h") {
        std::fputs(USAGE, stdout);
        return 0;
    }
    if (action == "--version") {
        std::printf("kickmere-lobby %s\n", KICKMERE_VERSION);
        return 0;
    }
    if (action == "list") return listSessions(argc, argv, settings.application);
    int at = 2;
    if (action == "host") {
        settings.flags = DPLCONNECTION_CREATESESSION;
        settings.sessionName = computerName();
    } else if (action == "join") {
        if (argc < 3) return usage();
        settings.flags = DPLCONNECTION_JOINSESSION;
        settings.address = argv[2];
        std::string host;
        uint16_t port;
        if (!splitHostPort(settings.address, &host, &port)) {
            std::fprintf(stderr, "kickmere-lobby: not an address: %s\n", argv[2]);
            return 64;
        }
        at = 3;
    } else {
        return usage();
    }
    settings.playerName = loginName();
    std::vector<std::string> gameOptions;
    for (; at < argc; at += 2) {
        std::string option = argv[at];
        if (isGameOption(option)) {
            // The option, and its value when one follows.
            gameOptions.push_back(option);
            if (at + 1 < argc && std::strncmp(argv[at + 1], "--", 2) != 0) gameOptions.push_back(argv[at + 1]);
            else --at;
            continue;
        }
        if (at + 1 >= argc) return usage();
        std::string value = argv[at + 1];
        if (!validValue(value)) {
            std::fprintf(stderr, "kickmere-lobby: %s needs 1 to %u printable characters\n", option.c_str(),
                         MAX_NAME_LENGTH);
            return 64;
        }
        if (option == "--player") settings.playerName = value;
        else if (option == "--session" && action == "host") settings.sessionName = value;
        else if (option == "--application" && GUID::parse(value.c_str(), &settings.application)) {}
        else return usage();
    }
    if (!validValue(settings.sessionName) && action == "host") settings.sessionName = "Session";

    int fd = createSettingsDescriptor(formatLobbySettings(settings));
    if (fd < 0) {
        std::perror("kickmere-lobby: settings");
        return 1;
    }
    std::string number = std::to_string(fd);
    setenv(LOBBY_FD_VARIABLE, number.c_str(), 1);
    bool searchPath = false;
    std::string program = programToStart(&searchPath);
    std::vector<char*> args{const_cast<char*>(program.c_str())};
    for (std::string& option : gameOptions) args.push_back(option.data());
    args.push_back(nullptr);
    if (searchPath) execvp(program.c_str(), args.data());
    else execv(program.c_str(), args.data());
    std::fprintf(stderr, "kickmere-lobby: cannot start %s: %s\n", program.c_str(), std::strerror(errno));
    return 127;
}
