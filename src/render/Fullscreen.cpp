/*
 * Works out where the picture sits on a screen, and speaks with the window manager about the
 * fullscreen state through X11. The query and the request both go to the window that managedWindow
 * picks, so they concern the same one. The request only posts a message and does not wait, so the
 * state is known only by querying again later.
 */
#include "render/Fullscreen.h"

#include <algorithm>

#include <allegro.h>
#include <xalleg.h>

#include <X11/Xatom.h>

#include "render/Scaling.h"

namespace kickmere {

namespace {
// EWMH's client message actions.
constexpr long NET_WM_STATE_REMOVE = 0;
constexpr long NET_WM_STATE_ADD = 1;
// The message comes from an ordinary program (source indication 1).
constexpr long FROM_APPLICATION = 1;

Window managedWindow() { return _xwin.wm_window ? _xwin.wm_window : _xwin.window; }
} // namespace

// The smaller of the two whole ratios wins, so both sides fit. A screen 2.5 pictures wide and 2
// high gives scale 2, x a quarter of PICTURE_WIDTH and y 0. On a screen smaller than the picture
// the scale stays 1 and the offsets stop at 0 instead of going negative.
CentredPlace centredPlace(int32_t screenWidth, int32_t screenHeight) {
    CentredPlace place;
    place.scale = std::max<int32_t>(1, std::min(screenWidth / PICTURE_WIDTH, screenHeight / PICTURE_HEIGHT));
    place.x = std::max<int32_t>(0, (screenWidth - PICTURE_WIDTH * place.scale) / 2);
    place.y = std::max<int32_t>(0, (screenHeight - PICTURE_HEIGHT * place.scale) / 2);
    return place;
}

bool windowManagerShowsFullscreen() {
    if (!_xwin.display || !managedWindow()) return false;
    XLOCK();
    const Atom state = XInternAtom(_xwin.display, "_NET_WM_STATE", False);
    const Atom fullscreen = XInternAtom(_xwin.display, "_NET_WM_STATE_FULLSCREEN", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool shown = false;
    // Reads at most 64 atoms. A window without the property still returns Success, with type None,
    // which is why the type is tested before the data is read.
    if (XGetWindowProperty(_xwin.display, managedWindow(), state, 0, 64, False, XA_ATOM, &type, &format, &count,
                           &after, &data) == Success &&
        data) {
        if (type == XA_ATOM && format == 32) {
            // Xlib hands out format 32 items as longs, the size of an Atom, so the array can be
            // searched directly.
            const Atom* atoms = reinterpret_cast<const Atom*>(data);
            shown = std::find(atoms, atoms + count, fullscreen) != atoms + count;
        }
        XFree(data);
    }
    XUNLOCK();
    return shown;
}

void askWindowManagerFullscreen(bool fullscreen) {
    if (!_xwin.display || !managedWindow()) return;
    XLOCK();
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = managedWindow();
    event.xclient.message_type = XInternAtom(_xwin.display, "_NET_WM_STATE", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = fullscreen ? NET_WM_STATE_ADD : NET_WM_STATE_REMOVE;
    event.xclient.data.l[1] = long(XInternAtom(_xwin.display, "_NET_WM_STATE_FULLSCREEN", False));
    event.xclient.data.l[3] = FROM_APPLICATION;
    // EWMH wants this message sent to the root window with both substructure masks, where the
    // window manager listens for it.
    XSendEvent(_xwin.display, DefaultRootWindow(_xwin.display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(_xwin.display);
    XUNLOCK();
}

} // namespace kickmere
