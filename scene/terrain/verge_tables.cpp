/*
 * Answers, by track number, which textures and measurements describe the border of grass and
 * gravel. One constant table serves tracks that paint the border into a blend texture, the other
 * serves tracks that get strips laid over the edge. The blend queries go through find_verge_table,
 * while the strip query searches its own table. A track without a row is an ordinary result, given
 * as null, nullopt or false.
 */
#include "scene/terrain/verge_tables.hpp"

namespace varn::scene {
namespace {

// Positions must rise strictly from 0 to 63. With scales 32 and 64, the point {11, 18} lies at t =
// 11.5 / 64 ≈ 0.180 and s = 18 / 32 = 0.5625.
constexpr BoundaryPoint profile_a[] = {{0, 11},  {4, 11},  {11, 18}, {35, 9},  {40, 9},
                                       {43, 15}, {48, 13}, {51, 17}, {58, 18}, {63, 15}};
constexpr BoundaryPoint profile_b[] = {{0, 11}, {4, 11},  {9, 17},  {12, 18}, {35, 9},
                                       {41, 9}, {43, 13}, {52, 17}, {59, 17}, {63, 14}};
constexpr BoundaryPoint profile_c[] = {{0, 6},  {12, 7}, {16, 10}, {21, 10}, {28, 6},
                                       {40, 6}, {43, 3}, {57, 4},  {58, 6},  {63, 6}};
constexpr BoundaryPoint profile_d[] = {{0, 14},  {6, 12},  {15, 16}, {24, 8},  {27, 8}, {29, 15},
                                       {31, 12}, {41, 12}, {48, 17}, {53, 13}, {63, 16}};
constexpr BoundaryPoint profile_e[] = {{0, 16},  {3, 15},  {5, 21},  {9, 18},  {11, 23}, {14, 19},
                                       {17, 23}, {19, 20}, {20, 12}, {30, 18}, {31, 12}, {32, 16},
                                       {47, 15}, {53, 19}, {60, 15}, {63, 17}};
constexpr BoundaryPoint profile_f[] = {{0, 13},  {8, 16},  {12, 12}, {14, 16}, {16, 12}, {17, 14},
                                       {25, 10}, {27, 13}, {28, 7},  {31, 16}, {33, 13}, {36, 16},
                                       {37, 13}, {38, 17}, {39, 15}, {40, 18}, {46, 11}, {47, 19},
                                       {48, 19}, {56, 9},  {57, 12}, {58, 10}, {63, 15}};

// Values follow the member order of VergeTable. Tracks 2 and 6 have no row. Only track 3 limits
// the influence width, transposes its profile and divides by 16, so its value 10 gives s = 0.625.
constexpr VergeTable verge_rows[] = {
    {0, "G&G", "GRASS", "GRAVEL", 0.12f, 0.0f, profile_a, 0, 32.0f, 64.0f},
    {1, "GG", "GRASS2", "GRAVEL", 0.065f, 0.0f, profile_b, 0, 32.0f, 64.0f},
    {3, "NGG", "GRASS2", "NLSAND", 0.12f, 0.3f, profile_c, 1, 16.0f, 64.0f},
    {4, "G&G", "GRASS", "GRAVEL", 0.12f, 0.0f, profile_d, 0, 32.0f, 64.0f},
    {5, "G&G", "GRASS", "GRAVEL", 0.12f, 0.0f, profile_a, 0, 32.0f, 64.0f},
    {7, "g&g", "GRASS2", "gravel", 0.12f, 0.0f, profile_e, 0, 32.0f, 64.0f},
    {8, "G&G2", "GRASS3", "GRAVEL", 0.12f, 0.0f, profile_f, 0, 32.0f, 64.0f},
};

struct StripRow {
    unsigned track;
    VergeStripTextures textures;
};

// Tracks 1 and 3 also have a blend row, so both lookups succeed for them; track 2 has strips
// alone.
constexpr StripRow strip_rows[] = {
    {1, {"GRASS2", "GRAVEL", 0.3f}},
    {2, {"NUGRASS", "GRAVEL", 0.3f}},
    {3, {"GRASS2", "NLSAND", 0.3f}},
};

} // namespace

VergeTable const* find_verge_table(unsigned track)
{
    for (VergeTable const& row : verge_rows) {
        if (row.track == track) {
            // The rows are static, so this pointer stays valid after the call.
            return &row;
        }
    }
    return nullptr;
}

std::optional<VergeTextures> find_verge_textures(unsigned track)
{
    VergeTable const* row = find_verge_table(track);
    if (row == nullptr) {
        return std::nullopt;
    }
    return VergeTextures{row->blend, row->grass, row->gravel, row->band_half_width, row->influence_width};
}

bool is_verge_blend_texture(unsigned track, ModelContainer::Texture const& texture)
{
    VergeTable const* row = find_verge_table(track);
    // The null test has to come first, as a track may lack a row. Case counts: track 7 matches
    // "g&g" but not "G&G".
    return row != nullptr && texture.webp && std::string_view(texture.name) == row->blend;
}

std::optional<VergeStripTextures> find_verge_strip_textures(unsigned track)
{
    for (StripRow const& row : strip_rows) {
        if (row.track == track) {
            return row.textures;
        }
    }
    return std::nullopt;
}

} // namespace varn::scene
