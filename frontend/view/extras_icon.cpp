/*
 * Paints a small oval badge into an 8-bit indexed surface, pixel by pixel. The wanted colours are
 * first turned into 256-step ramps of palette indices, so that the pixel loops only look up a
 * brightness level. The badge goes down first, then the glyph's shadow, then the glyph, each pass
 * overwriting what lies below. The glyphs are geometry tests in icon pixel coordinates, and the
 * normal and selected icons differ only in the glyph's ramp.
 */
#include "frontend/view/extras_icon.hpp"

#include "frontend/view/canvas.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace varn::frontend {

namespace {

constexpr float star[10][2] = {{44.0f, 6.0f},
                               {50.17174530029297f, 20.505321502685547f},
                               {65.87429809570312f, 21.892608642578125f},
                               {53.98609161376953f, 32.24467849731445f},
                               {57.51905822753906f, 47.607391357421875f},
                               {44.0f, 39.5f},
                               {30.480941772460938f, 47.607391357421875f},
                               {34.0139045715332f, 32.24467468261719f},
                               {22.125699996948242f, 21.892608642578125f},
                               {37.82825469970703f, 20.50532341003418f}};

bool in_star(float x, float y) noexcept
{
    // Even-odd rule: each edge crossed by a ray from (x, y) to the right flips the answer.
    bool inside = false;
    for (int i = 0; i < 10; ++i) {
        float const xi = star[i][0];
        float const yi = star[i][1];
        float const xp = star[(i + 9) % 10][0];
        float const yp = star[(i + 9) % 10][1];
        // The two y comparisons differ only when the edge spans y, which also keeps yp - yi from
        // being zero in the division. A horizontal edge is therefore skipped.
        if ((y < yi) != (y < yp) && x < (y - yi) * (xp - xi) / (yp - yi) + xi) {
            inside = !inside;
        }
    }
    return inside;
}

bool between(float v, float low, float high) noexcept
{
    return v >= low && v <= high;
}

float square(float v) noexcept
{
    return v * v;
}

using Ramp = std::array<std::uint8_t, 256>;

std::uint8_t nearest(SDL_Palette const* palette, int r, int g, int b) noexcept
{
    // Index 0 is left out because it marks the empty pixels of the icon. The search starts at 1,
    // which is why make_icon insists on at least two colours. On equal distance the lower index
    // wins.
    int best = 1;
    long best_distance = -1;
    for (int i = 1; i < palette->ncolors; ++i) {
        SDL_Color const c = palette->colors[i];
        long const d = static_cast<long>((c.r - r) * (c.r - r)) + static_cast<long>((c.g - g) * (c.g - g)) +
                       static_cast<long>((c.b - b) * (c.b - b));
        if (best_distance < 0 || d < best_distance) {
            best = i;
            best_distance = d;
        }
    }
    return static_cast<std::uint8_t>(best);
}

template <class Colour> Ramp ramp(SDL_Palette const* palette, Colour colour)
{
    Ramp out{};
    for (int j = 0; j < 256; ++j) {
        auto const [r, g, b] = colour(j);
        out[static_cast<std::size_t>(j)] = nearest(palette, r, g, b);
    }
    return out;
}

struct Rgb {
    int r, g, b;
};

SurfacePtr make_icon(SDL_Palette const* palette, std::uint32_t kind, bool selected)
{
    if (palette == nullptr || palette->ncolors < 2) {
        throw std::runtime_error("Extras icon requires the frontend palette");
    }
    SurfacePtr icon =
        adopt_surface(SDL_CreateSurface(extras_icon_width, extras_icon_height, SDL_PIXELFORMAT_INDEX8));
    if (!icon || !SDL_SetSurfacePalette(icon.get(), const_cast<SDL_Palette*>(palette)) ||
        !SDL_FillSurfaceRect(icon.get(), nullptr, 0)) {
        throw std::runtime_error("Could not create the Extras icon");
    }
    Ramp const face = ramp(palette, [](int j) { return Rgb{3 * j / 4, 7 * j / 8, j}; });
    Ramp const grey = ramp(palette, [](int j) { return Rgb{j, j, j}; });
    Ramp const glyph = selected ? ramp(palette,
                                       [](int j) {
                                           return Rgb{j, 4 * j / 5, j / 4};
                                       })
                                : ramp(palette, [](int j) {
                                      return Rgb{7 * j / 8, 15 * j / 16, j};
                                  });
    SDL_Surface* const s = icon.get();
    for (int y = 1; y <= 54; ++y) {
        for (int x = 1; x <= 86; ++x) {
            // The offset from the centre (44, 28) is scaled by the half-axes 42 and 25, so t is 1
            // on the rim: x = 86, y = 28 gives o = 1, h = 0.
            float const h = static_cast<float>(y - 28) / 25.0f;
            float const o = static_cast<float>(x - 44) / 42.0f;
            float const t = o * o + h * h;
            // A repeating offset of 0 to 12 that breaks up flat bands; (1, 1) gives 40 % 13 = 1,
            // its right neighbour 57 % 13 = 5.
            int const d = (40 + 23 * (y - 1) + 17 * (x - 1)) % 13;
            std::uint8_t& p = surface_index(s, x, y);
            if (t > 1.0f) {
                continue;
            }
            if (t > 0.94f) {
                p = grey[0];
            } else if (t > 0.8f) {
                // The light comes from the upper right, as o grows rightwards and h downwards.
                // Full shade gives levels 237 to 249, none gives 22 to 34.
                float const shade = std::clamp((o - h) * 0.7f + 0.35f, 0.0f, 1.0f);
                int const index = std::clamp(d + 22 + static_cast<int>(215.0f * shade), 0, 255);
                p = grey[static_cast<std::size_t>(index)];
            } else if (t > 0.72f) {
                p = y <= 27 ? grey[8] : grey[92];
            } else {
                // Within t <= 0.72 the slope term stays between -28 and 28, so the index runs from
                // 24 to 92; the centre gets 52 to 64.
                int index = d + 52 + static_cast<int>(30.0f * o - 16.0f * h);
                index = index <= 0 ? 1 : std::min(index, 255);
                p = face[static_cast<std::size_t>(index)];
            }
        }
    }
    auto const inside = [kind](int x, int y) {
        return extras_glyph_contains(kind, static_cast<float>(x), static_cast<float>(y));
    };
    // The shadow is the glyph moved two pixels right and down. It has to precede the glyph pass,
    // which covers the overlap, and its bounds reach two pixels further for the same reason.
    for (int y = 5; y <= 53; ++y) {
        for (int x = 19; x <= 70; ++x) {
            if (inside(x - 2, y - 2)) {
                surface_index(s, x, y) = face[12];
            }
        }
    }
    for (int y = 5; y <= 51; ++y) {
        for (int x = 19; x <= 68; ++x) {
            if (!inside(x, y)) {
                continue;
            }
            int i = 0;
            // The upper-left test wins, so a stroke one pixel thin becomes highlight. Inner pixels
            // fade downwards, the left half lighter: at y = 28 they get 202 up to x = 43 and 170
            // beyond.
            if (!inside(x - 1, y - 1)) {
                i = 245;
            } else if (!inside(x + 1, y + 1)) {
                i = 78;
            } else {
                i = (x <= 43 ? 225 : 193) - (y - 5);
            }
            surface_index(s, x, y) = glyph[static_cast<std::size_t>(i)];
        }
    }
    return icon;
}

} // namespace

bool extras_glyph_contains(std::uint32_t kind, float x, float y) noexcept
{
    switch (kind) {
    case 1:
        return ((between(y, 13, 17) || between(y, 39, 43)) && (between(x, 23, 36) || between(x, 52, 65))) ||
               (y > 17 && y < 39 && (between(x, 23, 27) || between(x, 61, 65)) && (y <= 25 || y >= 31));
    case 2:
        // Each arrowhead is a triangle narrowing to its tip: the right one reaches 8.8 either side
        // of y = 18 at x = 55 and nothing at x = 66.
        return (between(y, 16, 20) && between(x, 25, 55)) || (between(x, 25, 29) && between(y, 16, 29)) ||
               (between(x, 55, 66) && std::fabs(y - 18) <= 0.8f * (66 - x)) ||
               (between(x, 59, 63) && between(y, 27, 40)) || (between(y, 36, 40) && between(x, 33, 63)) ||
               (between(x, 22, 33) && std::fabs(y - 38) <= 0.8f * (x - 22));
    case 3: {
        // r is a squared distance, so 289 and 441 bound an arch between radius 17 and 21.
        float const r = square(x - 44) + square(y - 36);
        return (y <= 36 && r >= 289 && r <= 441) || (between(x, 23, 65) && between(y, 35, 39)) ||
               (between(x, 42, 57) && std::fabs(y - (80 - x)) <= 2);
    }
    case 4: {
        // The lens is a ring cut out of the body between radius 4 and 9, leaving a solid dot in
        // the middle.
        float const lens = square(x - 45) + square(y - 31);
        bool const body = between(x, 23, 65) && between(y, 20, 42) && !(lens > 16 && lens < 81) &&
                          !(between(x, 56, 61) && between(y, 24, 27));
        return (between(x, 29, 40) && between(y, 14, 19)) || body;
    }
    case 5: {
        // The left leg ends at y = 22 and the body starts at 27, while the right leg reaches 26,
        // the adjoining pixel row; that gap makes the lock look open.
        float const shackle = square(x - 44) + square(y - 19);
        bool const body = between(x, 31, 57) && between(y, 27, 45) &&
                          !(square(x - 44) + square(y - 34) <= 9) &&
                          !(between(x, 42, 46) && between(y, 34, 40));
        return (y <= 19 && shackle >= 64 && shackle <= 144) || (between(x, 32, 36) && between(y, 19, 22)) ||
               (between(x, 52, 56) && between(y, 19, 26)) || body;
    }
    default:
        return in_star(x, y);
    }
}

SurfacePtr make_extras_icon(SDL_Palette const* palette, std::uint32_t kind)
{
    return make_icon(palette, kind, false);
}

SurfacePtr make_extras_icon_selected(SDL_Palette const* palette, std::uint32_t kind)
{
    return make_icon(palette, kind, true);
}

} // namespace varn::frontend
