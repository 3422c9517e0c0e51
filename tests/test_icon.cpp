// The game's icon: drawn once by the artwork code, handed to the window in
// two forms and written by the build as the icon theme's PNG files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "render/Artwork.h"
#include "render/GameWindow.h"

namespace kickmere {
namespace {

uint32_t alphaOf(uint32_t argb) { return argb >> 24; }

TEST(Icon, IsOpaqueInsideWithRoundedClearCornersAtEverySize) {
    for (int32_t size : {16, 32, 64, 256}) {
        const std::vector<uint32_t> icon = drawIconArtwork(size);
        ASSERT_EQ(icon.size(), std::size_t(size) * size);
        EXPECT_LT(alphaOf(icon[0]), 64u) << size;
        EXPECT_LT(alphaOf(icon.back()), 64u) << size;
        EXPECT_EQ(alphaOf(icon[std::size_t(size / 2) * size + size / 2]), 255u) << size;
        // Smooth edges: some pixels are partly covered.
        int partial = 0;
        for (uint32_t p : icon) partial += alphaOf(p) > 0 && alphaOf(p) < 255;
        EXPECT_GT(partial, 0) << size;
    }
}

TEST(Icon, TheWindowsTwoFormsHoldTheSamePicture) {
    const std::vector<std::string> xpm = iconAsXpm(WINDOW_ICON_SMALL);
    int width = 0, height = 0, colours = 0, perPixel = 0;
    ASSERT_EQ(std::sscanf(xpm[0].c_str(), "%d %d %d %d", &width, &height, &colours, &perPixel), 4);
    EXPECT_EQ(width, WINDOW_ICON_SMALL);
    EXPECT_EQ(height, WINDOW_ICON_SMALL);
    EXPECT_EQ(perPixel, 2);
    ASSERT_EQ(xpm.size(), std::size_t(1 + colours + height));
    for (int y = 0; y < height; ++y) EXPECT_EQ(xpm[1 + colours + y].size(), std::size_t(2 * width));
    // The corner is transparent, as in the picture.
    const std::string corner = xpm[1 + colours].substr(0, 2);
    bool cornerIsNone = false;
    for (int c = 1; c <= colours; ++c) cornerIsNone |= xpm[c] == corner + " c None";
    EXPECT_TRUE(cornerIsNone);

    const std::vector<unsigned long> net = iconAsNetWmIcon();
    const std::vector<uint32_t> small = drawIconArtwork(WINDOW_ICON_SMALL);
    const std::vector<uint32_t> large = drawIconArtwork(WINDOW_ICON_LARGE);
    ASSERT_EQ(net.size(), 4 + small.size() + large.size());
    EXPECT_EQ(net[0], unsigned(WINDOW_ICON_SMALL));
    EXPECT_EQ(net[1], unsigned(WINDOW_ICON_SMALL));
    EXPECT_EQ(net[2 + small.size()], unsigned(WINDOW_ICON_LARGE));
    for (std::size_t i = 0; i < small.size(); ++i) ASSERT_EQ(net[2 + i], small[i]) << i;
    for (std::size_t i = 0; i < large.size(); ++i) ASSERT_EQ(net[4 + small.size() + i], large[i]) << i;
}

// A picture file read back as 8-bit RGBA through a converting command
// ("%s" is the file); empty when it does not give size x size pixels.
std::vector<uint8_t> readBack(const std::string& command, int32_t size) {
    std::FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe) return {};
    std::vector<uint8_t> rgba(std::size_t(size) * size * 4 + 1);
    const std::size_t got = std::fread(rgba.data(), 1, rgba.size(), pipe);
    pclose(pipe);
    if (got != rgba.size() - 1) return {};
    rgba.pop_back();
    return rgba;
}

uint32_t argbAt(const std::vector<uint8_t>& rgba, std::size_t i) {
    return (uint32_t(rgba[4 * i + 3]) << 24) | (uint32_t(rgba[4 * i]) << 16) | (uint32_t(rgba[4 * i + 1]) << 8) |
           rgba[4 * i + 2];
}

std::string themeFile(int32_t size) {
    return "icons/hicolor/" + std::to_string(size) + "x" + std::to_string(size) + "/apps/kickmere.png";
}

// The build's PNG files, read back by ImageMagick, hold the drawn pixels.
TEST(Icon, TheBuiltThemeFilesAreThePicture) {
    for (int32_t size : {16, 48, 256}) {
        const std::string file = themeFile(size);
        const std::vector<uint8_t> rgba = readBack("convert " + file + " -depth 8 rgba:-", size);
        ASSERT_FALSE(rgba.empty()) << file;
        const std::vector<uint32_t> icon = drawIconArtwork(size);
        for (std::size_t i = 0; i < icon.size(); ++i) {
            const uint32_t p = icon[i];
            const uint32_t back = argbAt(rgba, i);
            // Fully transparent pixels may come back with any colour.
            if (alphaOf(p) == 0) ASSERT_EQ(alphaOf(back), 0u) << file << " " << i;
            else ASSERT_EQ(back, p) << file << " " << i;
        }
    }
}

// The icon's large flat areas deflate well; files stored without compression
// would be larger than the pixels themselves.
TEST(Icon, TheThemeFilesAreCompressed) {
    for (int32_t size : {48, 256}) {
        std::FILE* file = std::fopen(themeFile(size).c_str(), "rb");
        ASSERT_NE(file, nullptr) << size;
        std::fseek(file, 0, SEEK_END);
        const long bytes = std::ftell(file);
        std::fclose(file);
        EXPECT_LT(bytes, long(size) * size * 4 / 4) << size;
    }
}

// Drawn by a desktop's SVG renderer, the scalable icon is the same picture as
// the pixels the PNG files hold, up to the edges' smoothing.
TEST(Icon, TheScalableIconIsTheSamePicture) {
    const int32_t size = 64;
    const std::vector<uint8_t> rgba =
        readBack("rsvg-convert -w 64 -h 64 -f png icons/hicolor/scalable/apps/kickmere.svg | convert png:- -depth 8 rgba:-",
                 size);
    ASSERT_FALSE(rgba.empty());
    const std::vector<uint32_t> icon = drawIconArtwork(size);
    int differing = 0;
    for (std::size_t i = 0; i < icon.size(); ++i) {
        const uint32_t back = argbAt(rgba, i);
        int worst = 0;
        for (int shift : {0, 8, 16, 24})
            worst = std::max(worst, std::abs(int((icon[i] >> shift) & 0xFF) - int((back >> shift) & 0xFF)));
        // A clear pixel's colour does not matter.
        if (alphaOf(icon[i]) == 0 && alphaOf(back) == 0) worst = 0;
        differing += worst > 48;
    }
    EXPECT_LT(differing, size * size / 50);
}

} // namespace
} // namespace kickmere
