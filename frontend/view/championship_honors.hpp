#pragma once

// The championship honors screen's pieces: the backdrop of a quarter, the number captions, the
// labels of the game's text tables and the caption list of an honors record. Main thread only.

#include "data/asset_store.hpp"
#include "data/surface_ptr.hpp"
#include "frontend/model/championship_honors.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace varn::frontend {

// Per language: the thirteen honors texts (quarter, three values, no medal, unused, medals 1..3,
// alternate medal 3, the player code, bonus track and bonus car rewards).
struct HonorsLabels {
    std::array<std::array<std::string, 13>, 5> languages;
};

// One caption: y is a 16.16 fraction of the 480-row frame; big selects the big caption font.
struct HonorsCaption {
    std::string text;
    std::int32_t y = 0;
    bool big = false;

    bool operator==(HonorsCaption const&) const = default;
};

// Member quarter x 3 + (0, 1, 2 for width 640, 512, 320) of "data/cscreens.bfp", decoded, of
// exactly width x (width x 3 / 4). Throws std::runtime_error "Championship honors: invalid quarter
// or authored width", "Championship honors: original background size mismatch", and the archive's
// and decoder's errors.
SurfacePtr load_honors_backdrop(AssetStore const& store, unsigned quarter, unsigned width);

// The caption with its one "%d" replaced by n. Throws std::runtime_error "Championship honors:
// invalid original number caption" without a "%d" or with a '%' after it.
std::string format_number_caption(std::string caption, unsigned n);

// The labels of the five languages from "data/config.bfp". Throws std::runtime_error
// "Championship honors: original GSTRINGS labels missing" and the archive's errors.
HonorsLabels load_honors_labels(AssetStore const& store);

// The captions of `record` in drawing order; at most the first three rewards are shown. Throws
// std::runtime_error "Championship honors: invalid language, quarter or medal" and the caption
// formatter's error.
std::vector<HonorsCaption> build_honors_captions(HonorsLabels const& labels, HonorsRecord const& record,
                                                 unsigned language);

} // namespace varn::frontend
