#include "render/Scaling.h"

#include <allegro.h>

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace kickmere {

namespace {

// The widened row is written in whole blocks and may reach this far past
// its end.
constexpr std::size_t ROW_SLACK = 16;

// One source row, each pixel repeated factor times, for pixels of one
// machine word (8, 16 and 32 bits).
template <typename Pixel>
void widenRow(const uint8_t* from, int32_t pixels, int32_t factor, uint8_t* to) {
    const Pixel* in = reinterpret_cast<const Pixel*>(from);
    Pixel* out = reinterpret_cast<Pixel*>(to);
    if (factor == 2) {
        for (int32_t x = 0; x < pixels; ++x) {
            out[2 * x] = in[x];
            out[2 * x + 1] = in[x];
        }
        return;
    }
    if (factor == 3) {
        for (int32_t x = 0; x < pixels; ++x) {
            out[3 * x] = in[x];
            out[3 * x + 1] = in[x];
            out[3 * x + 2] = in[x];
        }
        return;
    }
    for (int32_t x = 0; x < pixels; ++x)
        for (int32_t j = 0; j < factor; ++j) *out++ = in[x];
}

// The same for 24-bit pixels, three bytes each, one pixel at a time.
void widenRow24(const uint8_t* in, int32_t pixels, int32_t factor, uint8_t* out) {
    for (int32_t x = 0; x < pixels; ++x, in += 3)
        for (int32_t j = 0; j < factor; ++j, out += 3) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
        }
}

#if defined(__x86_64__) || defined(__i386__)
// The shuffles' byte orders, for one factor: three blocks of 16 output bytes.
struct ShuffleMasks {
    alignas(16) uint8_t block[3][16];
};

constexpr ShuffleMasks shuffleMasksFor(int32_t factor) {
    ShuffleMasks masks{};
    for (int32_t block = 0; block < 3; ++block)
        for (int32_t i = 0; i < 16; ++i) {
            const int32_t k = 16 * block + i; // output byte within four widened pixels
            masks.block[block][i] = k < 12 * factor ? uint8_t(3 * (k / 3 / factor) + k % 3) : 0x80;
        }
    return masks;
}

// Worked out when the program is built, not for every row: factor 2, then 3.
constexpr ShuffleMasks SHUFFLE_MASKS[2] = {shuffleMasksFor(2), shuffleMasksFor(3)};

// Three-byte pixels do not fit machine words: at 2x and 3x, four pixels at
// a time are spread by byte shuffles. Each step writes whole 16-byte blocks,
// running up to 16 bytes past the four pixels' end (the row has room behind
// it), and reads 16 bytes, so the last pixels go one at a time.
__attribute__((target("ssse3"))) int32_t widenRow24Shuffled(const uint8_t* in, int32_t pixels, int32_t factor,
                                                            uint8_t* out) {
    const auto& masks = SHUFFLE_MASKS[factor - 2].block;
    const __m128i m0 = _mm_load_si128(reinterpret_cast<const __m128i*>(masks[0]));
    const __m128i m1 = _mm_load_si128(reinterpret_cast<const __m128i*>(masks[1]));
    const __m128i m2 = _mm_load_si128(reinterpret_cast<const __m128i*>(masks[2]));
    int32_t x = 0;
    for (; x + 6 <= pixels; x += 4, in += 12, out += 12 * factor) {
        const __m128i source = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(source, m0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_shuffle_epi8(source, m1));
        if (factor == 3) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), _mm_shuffle_epi8(source, m2));
    }
    return x;
}

bool canShuffleBytes() {
    static const bool can = __builtin_cpu_supports("ssse3");
    return can;
}
#endif

void widen24(const uint8_t* in, int32_t pixels, int32_t factor, uint8_t* out) {
#if defined(__x86_64__) || defined(__i386__)
    if ((factor == 2 || factor == 3) && canShuffleBytes()) {
        const int32_t done = widenRow24Shuffled(in, pixels, factor, out);
        widenRow24(in + 3 * done, pixels - done, factor, out + 3 * done * factor);
        return;
    }
#endif
    widenRow24(in, pixels, factor, out);
}

void widen(const uint8_t* from, int32_t pixels, int32_t bytesPerPixel, int32_t factor, uint8_t* to) {
    switch (bytesPerPixel) {
    case 1: widenRow<uint8_t>(from, pixels, factor, to); break;
    case 2: widenRow<uint16_t>(from, pixels, factor, to); break;
    case 3: widen24(from, pixels, factor, to); break;
    default: widenRow<uint32_t>(from, pixels, factor, to); break;
    }
}

} // namespace

int32_t bytesPerPixel(BITMAP* bitmap) { return (bitmap_color_depth(bitmap) + 7) / 8; }

int32_t windowScaleFor(int32_t desktopWidth, int32_t desktopHeight, int32_t most) {
    int32_t scale = 1;
    while (scale < most && PICTURE_WIDTH * (scale + 1) <= desktopWidth - WINDOW_FRAME_ROOM_X &&
           PICTURE_HEIGHT * (scale + 1) <= desktopHeight - WINDOW_FRAME_ROOM_Y)
        ++scale;
    return scale;
}

// Each source row is widened once into the first of its target rows and
// copied to the others. The widening may run ROW_SLACK bytes past the row's
// end: where the part is whole rows and the next target row starts right
// there (and is rewritten just after) it goes straight in, else through row.
void copyScaledRect(BITMAP* from, BITMAP* to, int32_t factor, const PictureRect& part, std::vector<uint8_t>& row) {
    if (factor < 1) return;
    const int32_t bytesPerPixel = kickmere::bytesPerPixel(from);
    const int32_t left = std::max(part.x, 0), top = std::max(part.y, 0);
    const int32_t right = std::min({part.x + part.w, from->w, to->w / factor});
    const int32_t bottom = std::min({part.y + part.h, from->h, to->h / factor});
    const int32_t pixels = right - left;
    if (pixels <= 0 || bottom <= top) return;
    const std::size_t bytes = static_cast<std::size_t>(pixels) * factor * bytesPerPixel;
    const std::size_t offset = static_cast<std::size_t>(left) * factor * bytesPerPixel;
    const bool wholeRows = left == 0 && right * factor == to->w;
    row.resize(bytes + ROW_SLACK);
    for (int32_t y = top; y < bottom; ++y) {
        uint8_t* first = to->line[y * factor] + offset;
        const bool direct = factor > 1 && wholeRows && bytes >= ROW_SLACK && to->line[y * factor + 1] == first + bytes;
        uint8_t* widened = direct ? first : row.data();
        widen(from->line[y] + static_cast<std::size_t>(left) * bytesPerPixel, pixels, bytesPerPixel, factor, widened);
        for (int32_t j = direct ? 1 : 0; j < factor; ++j) std::memcpy(to->line[y * factor + j] + offset, widened, bytes);
    }
}

void copyScaled(BITMAP* from, BITMAP* to, int32_t factor, std::vector<uint8_t>& row) {
    copyScaledRect(from, to, factor, PictureRect{0, 0, from->w, from->h}, row);
}

namespace {

// Rows compared and sent together: fewer, larger rectangles for the window.
constexpr int32_t CHANGE_BAND_ROWS = 16;

// Eight bytes at p, read whole.
uint64_t wordAt(const uint8_t* p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// The first and one past the last differing pixel of two rows of n bytes,
// or first == last when they are the same. The ends are sought eight bytes
// at a time, then byte by byte.
void differingSpan(const uint8_t* a, const uint8_t* b, std::size_t n, int32_t bytesPerPixel, int32_t& first,
                   int32_t& last) {
    first = last = 0;
    if (std::memcmp(a, b, n) == 0) return;
    std::size_t low = 0, high = n;
    while (low + 8 <= n && wordAt(a + low) == wordAt(b + low)) low += 8;
    while (a[low] == b[low]) ++low;
    while (high >= low + 8 && wordAt(a + high - 8) == wordAt(b + high - 8)) high -= 8;
    while (a[high - 1] == b[high - 1]) --high;
    first = static_cast<int32_t>(low / bytesPerPixel);
    last = static_cast<int32_t>((high + bytesPerPixel - 1) / bytesPerPixel);
}

// Per band of rows, the columns [left, right) to compare in it.
struct BandSpan {
    int32_t left, right;
};

void takeChangedBandsIn(BITMAP* from, BITMAP* shown, const std::vector<BandSpan>& spans,
                        std::vector<PictureRect>& changed) {
    const int32_t bytesPerPixel = kickmere::bytesPerPixel(from);
    for (int32_t band = 0; band * CHANGE_BAND_ROWS < from->h; ++band) {
        const BandSpan span = spans[band];
        if (span.right <= span.left) continue;
        const int32_t top = band * CHANGE_BAND_ROWS, bottom = std::min(top + CHANGE_BAND_ROWS, from->h);
        const std::size_t spanOffset = static_cast<std::size_t>(span.left) * bytesPerPixel;
        const std::size_t spanBytes = static_cast<std::size_t>(span.right - span.left) * bytesPerPixel;
        int32_t left = from->w, right = 0;
        for (int32_t y = top; y < bottom; ++y) {
            int32_t first, last;
            differingSpan(from->line[y] + spanOffset, shown->line[y] + spanOffset, spanBytes, bytesPerPixel, first,
                          last);
            if (first == last) continue;
            left = std::min(left, span.left + first);
            right = std::max(right, span.left + last);
        }
        if (right <= left) continue;
        const std::size_t offset = static_cast<std::size_t>(left) * bytesPerPixel;
        for (int32_t y = top; y < bottom; ++y)
            std::memcpy(shown->line[y] + offset, from->line[y] + offset,
                        static_cast<std::size_t>(right - left) * bytesPerPixel);
        changed.push_back(PictureRect{left, top, right - left, bottom - top});
    }
}

// Kept between frames, so that a frame allocates nothing for them.
thread_local std::vector<BandSpan> bandSpans;

std::vector<BandSpan>& spansOf(const BITMAP* from, BandSpan each) {
    bandSpans.assign((from->h + CHANGE_BAND_ROWS - 1) / CHANGE_BAND_ROWS, each);
    return bandSpans;
}

} // namespace

void takeChangedBands(BITMAP* from, BITMAP* shown, std::vector<PictureRect>& changed) {
    takeChangedBandsIn(from, shown, spansOf(from, BandSpan{0, from->w}), changed);
}

void takeChangedBandsWithin(BITMAP* from, BITMAP* shown, const std::vector<PictureRect>& touched,
                            std::vector<PictureRect>& changed) {
    std::vector<BandSpan>& spans = spansOf(from, BandSpan{from->w, 0});
    for (const PictureRect& r : touched) {
        const int32_t left = std::max(r.x, 0), right = std::min(r.x + r.w, from->w);
        const int32_t top = std::max(r.y, 0), bottom = std::min(r.y + r.h, from->h);
        if (right <= left || bottom <= top) continue;
        for (int32_t band = top / CHANGE_BAND_ROWS; band <= (bottom - 1) / CHANGE_BAND_ROWS; ++band) {
            spans[band].left = std::min(spans[band].left, left);
            spans[band].right = std::max(spans[band].right, right);
        }
    }
    takeChangedBandsIn(from, shown, spans, changed);
}

} // namespace kickmere
