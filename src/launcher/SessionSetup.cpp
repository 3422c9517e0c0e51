// The network half of the configuration window: providers, the session list
// kept fresh once a second, Host and Join.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Window.H>

#include "launcher/ConfigDialog.h"
#include "launcher/MessageBox.h"
#include "launcher/Names.h"
#include "match/MatchSettings.h"
#include "net/ConnectionInfo.h"
#include "net/Exchange.h"
#include "session/LobbySettings.h"

namespace kickmere {

// {5BFDB060-06A4-11D0-9C4F-00A0C905425E}
const GUID GAME_APP_GUID = {{0x60, 0xB0, 0xFD, 0x5B, 0xA4, 0x06, 0xD0, 0x11, 0x9C, 0x4F, 0x00, 0xA0, 0xC9, 0x05,
                             0x42, 0x5E}};

namespace {
// With these flags DirectPlay hands the session to another player when the host leaves, and
// notices players whose connection has died.
constexpr uint32_t HOSTED_SESSION_FLAGS = DPSESSION_MIGRATEHOST | DPSESSION_KEEPALIVE;
constexpr uint32_t SESSION_PLAYER_LIMIT = 10;

// An FLTK timeout fires once, so each tick arms the next one. The result of the refresh is dropped
// here: a failure during a tick opens no error box.
void refreshTick(void* data) {
    static_cast<ConfigDialog*>(data)->refreshSessionList();
    Fl::repeat_timeout(REFRESH_PERIOD_MS / 1000.0, refreshTick, data);
}

// Runs once for each connection while EnumConnections is at work. The list entry owns a malloc
// copy of the connection data, which destroy() gives back with free; returning true asks for the
// next connection.
bool addServiceProvider(const GUID*, const void* connection, uint32_t connectionSize, const DPNAME* name,
                        uint32_t, void* context) {
    ConfigDialog* dialog = static_cast<ConfigDialog*>(context);
    const char* shortName = name && name->shortName ? name->shortName : "";
    std::string text = shownText(shortName, strnlen(shortName, MAX_NAME_LENGTH), MAX_NAME_LENGTH);
    // An entry that gets no copy of the data behaves like the placeholder.
    void* copy = connection && connectionSize ? std::malloc(connectionSize) : nullptr;
    if (copy) std::memcpy(copy, connection, connectionSize);
    dialog->providers.add(text, copy);
    return true;
}

// A listed session's name, without the marks after it.
std::string listedName(const std::string& text) {
    std::string name = text;
    // The marks come off in the reverse of the order in which addSession appends them, full first
    // and then directory, so a name that carries both loses both.
    for (const char* mark : {FULL_SESSION_MARK, DIRECTORY_SESSION_MARK}) {
        const size_t length = std::strlen(mark);
        if (name.size() >= length && name.compare(name.size() - length, length, mark) == 0)
            name.resize(name.size() - length);
    }
    return name;
}

// "Could not join session "NAME" at ADDRESS", for the selected session.
std::string joinedWhat(const SortedLines& sessions, DirectPlay* directPlay, const GUID& instance) {
    // Needs a selected session: the position is used as an index without a check, and pressJoin
    // calls this only when it has an instance.
    std::string what = std::string(JOIN_ERROR) + " \"" + listedName(sessions.texts[sessions.selected()]) + "\"";
    const std::string address = listedSessionAddress(directPlay, instance);
    return address.empty() ? what : what + " at " + address;
}

bool addSession(const DPSESSIONDESC2* desc, uint32_t*, uint32_t flags, void* context) {
    // False at the time-out ends the enumeration instead of asking DirectPlay to wait for another
    // round.
    if ((flags & DPESC_TIMEDOUT) || !desc) return false;
    ConfigDialog* dialog = static_cast<ConfigDialog*>(context);
    const char* name = desc->sessionName ? desc->sessionName : "";
    // The entry owns this copy until emptySessionList deletes it. When the allocation fails the
    // session is still listed, but with a null instance, which selecting and joining treat as no
    // session.
    GUID* instance = new (std::nothrow) GUID(desc->guidInstance);
    std::string text = shownText(name, strnlen(name, MAX_NAME_LENGTH), MAX_SHOWN_SESSION_NAME);
    if (desc->user[0] & FOUND_THROUGH_DIRECTORY) text += DIRECTORY_SESSION_MARK;
    // A match without room for this machine's seats would refuse it: the
    // list says so before the player tries.
    MatchSettings chosen;
    storeSettings(*dialog, chosen);
    if (!matchHasRoomFor(desc->user[3], chosen.seatsToAsk())) text += FULL_SESSION_MARK;
    dialog->sessions.add(text, instance);
    return true;
}

// Opens the session and creates the local player as one step. On success info takes over the
// object and the player's id; on failure the session is closed again, info is unchanged and the
// caller still owns the object. info.receiveEvent must be set beforehand, as the player is created
// with it.
int32_t openWithPlayer(DirectPlay* directPlay, const DPSESSIONDESC2& desc, uint32_t openFlags,
                       const std::string& playerName, ConnectionInfo& info) {
    if (!directPlay) return DPERR_INVALIDOBJECT;
    int32_t code = directPlay->Open(&desc, openFlags);
    if (succeeded(code)) {
        DPNAME name;
        name.shortName = playerName.c_str();
        DPID id = 0;
        code = directPlay->CreatePlayer(&id, &name, info.receiveEvent, nullptr, 0, 0);
        if (succeeded(code)) {
            info.directPlay = directPlay;
            info.localPlayerId = id;
            return DP_OK;
        }
    }
    // Reached when either Open or CreatePlayer failed. The result of Close is dropped, so the
    // caller sees the failure that mattered.
    directPlay->Close();
    return code;
}
} // namespace

int32_t hostSession(DirectPlay* directPlay, const std::string& sessionName, const std::string& playerName,
                    ConnectionInfo& info) {
    DPSESSIONDESC2 desc;
    desc.flags = HOSTED_SESSION_FLAGS;
    desc.guidApplication = GAME_APP_GUID;
    desc.maxPlayers = SESSION_PLAYER_LIMIT;
    desc.sessionName = sessionName.c_str();
    const int32_t code = openWithPlayer(directPlay, desc, DPOPEN_CREATE, playerName, info);
    // Set only after success, so a failed attempt leaves the role in info as it was.
    if (succeeded(code)) info.isHost = 1;
    return code;
}

int32_t joinSession(DirectPlay* directPlay, const GUID& instance, const std::string& playerName,
                    ConnectionInfo& info) {
    DPSESSIONDESC2 desc;
    desc.guidInstance = instance;
    const int32_t code = openWithPlayer(directPlay, desc, DPOPEN_JOIN, playerName, info);
    if (succeeded(code)) info.isHost = 0;
    return code;
}

void ConfigDialog::addServiceProviders() {
    if (directPlay) directPlay->EnumConnections(&GAME_APP_GUID, addServiceProvider, this, 0);
}

// FLTK finds a timeout by its callback and its data together, so this must pass the same pointer
// startRefresh registered; the const_cast only makes the types agree.
bool ConfigDialog::refreshRunning() const { return Fl::has_timeout(refreshTick, const_cast<ConfigDialog*>(this)); }
void ConfigDialog::startRefresh() { Fl::add_timeout(REFRESH_PERIOD_MS / 1000.0, refreshTick, this); }
void ConfigDialog::stopRefresh() { Fl::remove_timeout(refreshTick, this); }

// The entries are GUIDs that addSession allocated, kept as void pointers, so they must be cast
// back before delete. Pointers obtained from selectedSession are dangling after this.
void ConfigDialog::emptySessionList() {
    for (void* instance : sessions.data) delete static_cast<GUID*>(instance);
    sessions.clear();
}

// The result is borrowed from the list and lasts until the list is next emptied. It is null when
// nothing is selected or the entry has no instance.
const GUID* ConfigDialog::selectedSession() const {
    const int position = sessions.selected();
    return position >= 0 ? static_cast<const GUID*>(sessions.data[position]) : nullptr;
}

int32_t ConfigDialog::releaseDirectPlay() {
    if (!directPlay) return DP_OK;
    // The listed sessions were found through this object, so they leave the list with it, and Join
    // has nothing left to act on.
    emptySessionList();
    join->deactivate();
    const int32_t code = int32_t(directPlay->Release());
    directPlay = nullptr;
    return code;
}

void ConfigDialog::showNoProvider() {
    // The entry without connection data is the placeholder; if there are several, the last one
    // ends up selected.
    for (int position = 0; position < providers.size(); ++position)
        if (!providers.data[position]) providers.select(position);
    host->deactivate();
    join->deactivate();
}

bool ConfigDialog::connectionDataWithAddress(const void** connectionData, uint8_t* bound, uint32_t capacity) {
    std::string typed = address;
    if (!askAddress(&typed)) {
        // Cancelled: as if no provider had been chosen, so that choosing it again asks again.
        showNoProvider();
        return false;
    }
    // "  host\t" first becomes "host\t" and then "host". For text of blanks only, the first erase
    // removes everything, and in the second npos + 1 wraps to 0, which is a valid position in an
    // empty string.
    typed.erase(0, typed.find_first_not_of(" \t"));
    typed.erase(typed.find_last_not_of(" \t") + 1);
    // Kept before it is checked, so an address with a typing error is handed to the next prompt
    // for correction.
    address = typed;
    return connectionDataFor(connectionData, bound, capacity);
}

// On true, *connectionData is either unchanged, when there is no address, or points into bound, so
// the caller's buffer must live as long as the data is used. On false the error has been shown and
// the placeholder selected.
bool ConfigDialog::connectionDataFor(const void** connectionData, uint8_t* bound, uint32_t capacity) {
    if (address.empty()) return true;
    std::string directory;
    const bool namesOne = namesDirectory(address, &directory);
    // When the address names a directory, the directory's own host is what has to resolve here.
    if (!hostAddressResolves((namesOne ? directory : address).c_str()) ||
        makeConnectionData(address.c_str(), bound, capacity) == 0) {
        char text[MAX_ERROR_TEXT + MAX_NAME_LENGTH + 1];
        std::snprintf(text, sizeof text, namesOne ? DIRECTORY_ERROR : ADDRESS_ERROR,
                      shownText(address.c_str(), address.size(), 64).c_str());
        showErrorText(text);
        showNoProvider();
        return false;
    }
    *connectionData = bound;
    return true;
}

void ConfigDialog::selectServiceProvider() {
    // The timer stops first, then the old object goes with its sessions, so that no tick refreshes
    // the list for a provider that is being replaced.
    stopRefresh();
    releaseDirectPlay();
    const int position = providers.selected();
    if (position < 0) {
        showErrorBox(SELECT_PROVIDER_ERROR, E_FAIL);
        return;
    }
    bindProvider(providers.data[position], false);
}

void ConfigDialog::selectKeptProvider() {
    if (kept.provider.empty()) return;
    // Matched by the text shown in the list. Entries without data are passed over, so the
    // placeholder cannot match; when nothing matches, the current selection and object stay as
    // they are.
    for (int position = 0; position < providers.size(); ++position)
        if (providers.data[position] && providers.texts[position] == kept.provider) {
            providers.select(position);
            // As a choice in the list does: the opening's object gives way to the bound one.
            stopRefresh();
            releaseDirectPlay();
            bindProvider(providers.data[position], true);
            return;
        }
}

// Both callers have released the previous object by now, which matters because makeDirectPlay is
// given directPlay itself to fill in.
void ConfigDialog::bindProvider(const void* connectionData, bool addressTyped) {
    if (!connectionData) {
        host->deactivate();
        join->deactivate();
        return;
    }
    // The provider asks for a host address, as such a provider's own prompt
    // would: sessions there are asked for directly, beside the broadcast. A
    // kept provider comes with the address typed for it last time.
    uint8_t withAddress[MAX_CONNECTION_DATA];
    const bool haveData = addressTyped ? connectionDataFor(&connectionData, withAddress, sizeof withAddress)
                                       : connectionDataWithAddress(&connectionData, withAddress, sizeof withAddress);
    // The address step has already told the user or was cancelled by them, so there is nothing to
    // add.
    if (!haveData) return;
    int32_t code = makeDirectPlay(&directPlay);
    if (succeeded(code) && !directPlay) code = E_FAIL;
    if (succeeded(code)) code = directPlay->InitializeConnection(connectionData, 0);
    if (succeeded(code)) {
        // Hosting needs no list of sessions, so Host is enabled before the first enumeration and
        // stays enabled if that fails.
        host->activate();
        code = refreshSessionList();
    }
    if (succeeded(code)) {
        startRefresh();
        return;
    }
    // A cancelled prompt is the user's own choice and gets no error box.
    if (code != DPERR_USERCANCEL) showErrorBox(SELECT_PROVIDER_ERROR, code);
}

int32_t ConfigDialog::refreshSessionList() {
    if (!directPlay) return DPERR_INVALIDOBJECT;
    const GUID* selected = selectedSession();
    // Copied by value, because emptySessionList below deletes the GUID that selected points to.
    const GUID kept = selected ? *selected : GUID_NULL;
    // Refilled every second: shown once, where the user scrolled it to.
    sessions.hold();
    emptySessionList();
    DPSESSIONDESC2 desc;
    desc.guidApplication = GAME_APP_GUID;
    // The code below counts on addSession having filled the list by the time this returns. With
    // the async flag DirectPlay reports the sessions it already knows instead of waiting for
    // replies.
    const int32_t code =
        directPlay->EnumSessions(&desc, 0, addSession, this, DPENUMSESSIONS_AVAILABLE | DPENUMSESSIONS_ASYNC);
    // The selection follows the session and not its position: if the selected one moves from 0 to
    // 2, the loop picks 2. If it is gone the first entry is chosen, and -1 selects nothing in an
    // empty list.
    int chosen = sessions.size() > 0 ? 0 : -1;
    for (int position = 0; position < sessions.size(); ++position) {
        const GUID* instance = static_cast<const GUID*>(sessions.data[position]);
        if (instance && !kept.isNull() && *instance == kept) {
            chosen = position;
            break;
        }
    }
    sessions.select(chosen);
    sessions.release();
    if (sessions.size() > 0)
        join->activate();
    else
        join->deactivate();
    return code;
}

void ConfigDialog::pressHost() {
    // No tick may enumerate through an object that is about to be opened and handed over.
    stopRefresh();
    const int32_t code = hostSession(directPlay, sessionName(), sessionPlayerName(), *connection);
    if (failed(code)) {
        showErrorBox(HOST_ERROR, code);
        return;
    }
    directPlay = nullptr; // the connection holds it now
    storeAll();
    end(1);
}

void ConfigDialog::pressJoin() {
    // Also keeps instance valid: it points into the list, which a refresh would empty and refill.
    stopRefresh();
    const GUID* instance = selectedSession();
    // Taken before the join, which may forget the session when it fails.
    const std::string where = instance ? joinedWhat(sessions, directPlay, *instance) : JOIN_ERROR;
    // With nothing selected no session is opened, and E_FAIL leads to the general join error.
    const int32_t code = instance ? joinSession(directPlay, *instance, sessionPlayerName(), *connection) : E_FAIL;
    if (failed(code)) {
        showErrorBox(where, code);
        return;
    }
    // The connection owns the object now; if it were kept here, destroy() would release it as
    // well.
    directPlay = nullptr;
    storeAll();
    end(1);
}

void ConfigDialog::destroy() {
    // The timer goes first, since its callback holds this dialog's address. Provider data comes
    // from malloc and is freed here, while session instances come from new and are deleted in
    // emptySessionList.
    stopRefresh();
    for (void*& data : providers.data) {
        std::free(data);
        data = nullptr;
    }
    providers.clear();
    emptySessionList();
    // An object still held (Standalone chosen with a provider bound) is of no
    // further use; nothing else can release it.
    if (directPlay) directPlay->Release();
    directPlay = nullptr;
    delete window;
    window = nullptr;
}

} // namespace kickmere
