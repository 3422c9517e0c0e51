// The match window's identity on the desktop: its class, by which a desktop
// groups it with the game's menu entry, and its icon.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kickmere {

// Both parts of the window's class (its name and its group).
constexpr const char* WINDOW_CLASS = "kickmere";
// The icon sizes the window offers; desktops pick the nearest.
constexpr int32_t WINDOW_ICON_SMALL = 32;
constexpr int32_t WINDOW_ICON_LARGE = 64;

// Before Allegro starts: names the window's class and hands Allegro the icon
// for the window's classic icon hint.
void nameGameWindow();

// Once the window is open: sets the icon that current desktops read
// (_NET_WM_ICON), at both sizes. Does nothing without an X window.
void setGameWindowIcon();

// The screen's rows are the X window's own image (the window's depth is the
// screen's): what is written into them reaches the window, unconverted, once
// that part is sent.
bool screenIsWindowImage();

// Sends that part of the image to the window.
void sendScreenPart(int32_t x, int32_t y, int32_t width, int32_t height);

// The icon as X pixmap text, as Allegro takes it: header, colours, rows.
std::vector<std::string> iconAsXpm(int32_t size);

// The icon as _NET_WM_ICON holds it: per size, width, height, then pixels.
std::vector<unsigned long> iconAsNetWmIcon();

} // namespace kickmere
