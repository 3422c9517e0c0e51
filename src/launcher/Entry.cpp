#include "launcher/Entry.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>

#include <unistd.h>

#include <FL/Fl.H>

#include "launcher/Chat.h"
#include "launcher/CommandLine.h"
#include "launcher/ConfigDialog.h"
#include "launcher/JoinWords.h"
#include "launcher/Lobby.h"
#include "launcher/MessageBox.h"
#include "launcher/Server.h"
#include "launcher/Settings.h"
#include "match/Match.h"
#include "match/MatchSettings.h"
#include "net/ConnectionInfo.h"

namespace kickmere {

namespace {
// Process-wide: the message thread and the events that steer it. queueFree
// tells the thread that the match has returned and the chat window is open.
std::thread* messageThreadHandle = nullptr;
Event* quitEvent = nullptr;
Event* queueFree = nullptr;
// The main thread holds FLTK's lock from the start (the message thread posts
// with Fl::awake); it lets go while it waits for the thread to end.
bool fltkLocked = false;

void emptyConnection(ConnectionInfo& info) {
    info.directPlay = nullptr;
    info.receiveEvent = nullptr;
    info.localPlayerId = 0;
    info.isHost = 0;
}

std::thread* startMessageThread(ConnectionInfo& info) {
    std::thread* thread = new (std::nothrow) std::thread;
    if (!thread) return nullptr;
    // std::thread reports a failed start only by throwing; nothing here throws otherwise.
    try {
        *thread = std::thread(messageThread, &info, quitEvent, queueFree);
    } catch (...) {
        delete thread;
        return nullptr;
    }
    return thread;
}

void stopMessageThread() {
    quitEvent->set();
    if (fltkLocked) Fl::unlock();
    messageThreadHandle->join();
    if (fltkLocked) Fl::lock();
    delete messageThreadHandle;
    messageThreadHandle = nullptr;
    // Lines the thread posted that no window will take.
    dropPostedChatText();
}
} // namespace

// FLTK's last word, as when the X server goes away. Its default ends the
// process through the exit handlers, and Allegro's, waiting on a display
// that is gone, would then hang for ever: end at once instead.
void endWithoutExitHandlers(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    std::fputc('\n', stderr);
    _exit(1);
}

namespace {
// Said on standard error as well as in the box, for whoever started the
// game from a terminal or a script.
void tellError(const std::string& text) {
    std::fprintf(stderr, "kickmere: %s\n", text.c_str());
    showErrorText(text);
}

// A join that came to nothing: the player is told why; the exit status
// says it too.
int reportJoinEnd(MatchEnd end, ConnectionInfo& info) {
    if (end == EndedJoinRefused) {
        tellError(refusedJoinText(info.joinRefusal, joinedSessionName(info)));
        return JOIN_REFUSED_EXIT_STATUS;
    }
    if (end == EndedJoinUnanswered) {
        tellError(unansweredJoinText(joinedSessionName(info)));
        return JOIN_UNANSWERED_EXIT_STATUS;
    }
    return 0;
}
} // namespace

bool messageThreadRunning() { return messageThreadHandle != nullptr; }

namespace {
// The kept settings open the window; what it chose is kept when a match
// starts from it. A limit given on the command line holds for this run only.
int32_t startWithKeptSettings(ConnectionInfo& info) {
    const KeptSettings fromFile = loadSettings();
    const MatchLimits commandLine = gameOptions.limits;
    KeptSettings kept = fromFile;
    kept.limits = limitsForRun(commandLine, fromFile.limits);
    const int32_t code = startConnection(info, kept);
    if (failed(code)) return code;
    gameOptions.limits = kept.limits;
    KeptSettings keep = kept;
    keep.limits = limitsToKeep(kept.limits, commandLine, fromFile.limits);
    saveSettings(keep);
    return code;
}
} // namespace

int32_t startConnection(ConnectionInfo& info, KeptSettings& kept) {
    emptyConnection(info);
    int32_t code = E_OUTOFMEMORY;
    info.receiveEvent = new (std::nothrow) Event;
    if (info.receiveEvent) quitEvent = new (std::nothrow) Event;
    if (quitEvent) queueFree = new (std::nothrow) Event;
    if (queueFree) messageThreadHandle = startMessageThread(info);
    if (!messageThreadHandle) {
        closeConnection(info);
        return code;
    }
    code = connectFromLobby(info);
    if (succeeded(code)) {
        // No window asked for the settings: play with the kept ones, the
        // window's defaults when nothing is kept.
        matchSettings = kept.match;
        matchSettings.networked = true;
        return DP_OK;
    }
    if (code != DPERR_NOTLOBBIED) tellError(errorBoxText(lobbyFailureWhat(), code));
    code = runConfigDialog(info, kept);
    if (succeeded(code)) return DP_OK;
    closeConnection(info);
    return code;
}

int32_t closeConnection(ConnectionInfo& info) {
    if (messageThreadHandle) stopMessageThread();
    delete quitEvent;
    quitEvent = nullptr;
    delete queueFree;
    queueFree = nullptr;
    if (info.directPlay) {
        if (info.localPlayerId != 0) {
            info.directPlay->DestroyPlayer(info.localPlayerId);
            info.localPlayerId = 0;
        }
        info.directPlay->Close();
        info.directPlay->Release();
        info.directPlay = nullptr;
    }
    delete info.receiveEvent;
    info.receiveEvent = nullptr;
    return 0;
}

int runLauncher(int argc, const char* const* argv) {
    std::string error;
    switch (parseCommandLine(argc, argv, gameOptions, error)) {
    case CommandLineHelp:
        std::fputs(commandLineUsage().c_str(), stdout);
        return 0;
    case CommandLineVersion:
        std::fputs(versionLine("kickmere").c_str(), stdout);
        return 0;
    case CommandLineBad:
        std::fprintf(stderr, "kickmere: %s\n%s", error.c_str(), commandLineUsage().c_str());
        return USAGE_EXIT_STATUS;
    case CommandLineRun:
        break;
    }
    if (!gameOptions.replayPath.empty()) return runReplay(gameOptions.replayPath.c_str());
    // The session service reads where to announce from the environment, as
    // it reads its other settings; the option wins over the variable.
    if (!gameOptions.directory.empty()) setenv("KICKMERE_DIRECTORY", gameOptions.directory.c_str(), 1);
    if (gameOptions.server) return runServer(gameOptions.sessionName);
    int exitCode = 0;
    ConnectionInfo info;
    if (failed(coInitialize())) return exitCode;
    Fl::fatal = endWithoutExitHandlers;
    Fl::lock();
    fltkLocked = true;
    const int32_t code = startWithKeptSettings(info);
    if (!matchSettings.networked) {
        const MatchEnd end = runGame(nullptr);
        // Nothing of the session exists on this path; the thread is stopped
        // rather than left running into the process's end.
        closeConnection(info);
        coUninitialize();
        return end == EndedWithoutWindow ? FAILURE_EXIT_STATUS : 0;
    }
    // The user's Cancel is no failure; a window that could not open is.
    if (failed(code) && code != DPERR_USERCANCEL) exitCode = FAILURE_EXIT_STATUS;
    // A join that came to nothing, or a session that failed a send, leaves
    // nothing to chat about: the run ends after the teardown, with a
    // status of its own when the join was refused or unanswered.
    if (succeeded(code)) {
        // The match's chat line sends and reads as the chat window does.
        matchChatHooks = MatchChatHooks{chatLineOfHeld, sendChatLineFromMatch};
        const MatchEnd end = runGame(&info);
        if (end == EndedByPlayer || end == EndedSessionLost) exitCode = runChatDialog(info, queueFree);
        else if (end == EndedWithoutWindow) exitCode = FAILURE_EXIT_STATUS;
        else exitCode = reportJoinEnd(end, info);
    }
    closeConnection(info);
    coUninitialize();
    return exitCode;
}

} // namespace kickmere
