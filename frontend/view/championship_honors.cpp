/*
 * Supplies the picture and the texts of the championship honors screen. Labels are read once for
 * all five languages into numbered slots, and the caption builder later picks slots by language,
 * medal and reward kind, so the slot order set at loading and the indices used at building must
 * change together. Failed checks throw std::runtime_error instead of falling back to a default.
 */
#include "frontend/view/championship_honors.hpp"

#include "data/image_decode.hpp"
#include "text/game_text.hpp"

#include <stdexcept>

namespace varn::frontend {

SurfacePtr load_honors_backdrop(AssetStore const& store, unsigned quarter, unsigned width)
{
    unsigned variant = 0;
    if (width == 640) {
        variant = 0;
    } else if (width == 512) {
        variant = 1;
    } else if (width == 320) {
        variant = 2;
    } else {
        // An unsupported width is turned into an invalid quarter, so the single check below
        // rejects both.
        quarter = 4;
    }
    if (quarter > 3) {
        throw std::runtime_error("Championship honors: invalid quarter or authored width");
    }
    BfpArchive const archive = store.archive("data/cscreens.bfp");
    // Each quarter holds three consecutive members, one per width: quarter 2 at width 320 reads
    // member 2 * 3 + 2 = 8.
    SurfacePtr image = decode_bmp(archive.member(quarter * 3 + variant).bytes(), {});
    // The picture must be 4:3 at the requested width, for example 512 x 384.
    if (image->w != static_cast<int>(width) || image->h != static_cast<int>(width * 3 / 4)) {
        throw std::runtime_error("Championship honors: original background size mismatch");
    }
    return image;
}

std::string format_number_caption(std::string caption, unsigned n)
{
    constexpr char const* failure = "Championship honors: invalid original number caption";
    std::size_t at = std::string::npos;
    for (std::size_t i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] == '%' && caption[i + 1] == 'd') {
            at = i;
            break;
        }
    }
    // Exactly one number is filled in, so a caption without "%d", or with any further percent sign
    // after it, is refused. A percent sign before the first "%d" is not checked.
    if (at == std::string::npos || caption.find('%', at + 2) != std::string::npos) {
        throw std::runtime_error(failure);
    }
    caption.replace(at, 2, std::to_string(n));
    return caption;
}

HonorsLabels load_honors_labels(AssetStore const& store)
{
    HonorsLabels labels;
    for (std::uint32_t language = 0; language < 5; ++language) {
        std::vector<std::string> const lines = read_honors_game_text(store, language);
        auto& l = labels.languages[language];
        l = {lines.at(109), lines.at(110), lines.at(111), lines.at(112), lines.at(113),
             std::string{}, lines.at(69),  lines.at(71),  lines.at(72),  lines.at(70),
             lines.at(73),  lines.at(74),  lines.at(75)};
    }
    return labels;
}

std::vector<HonorsCaption> build_honors_captions(HonorsLabels const& labels, HonorsRecord const& record,
                                                 unsigned language)
{
    if (language > 4 || record.quarter > 3 || record.medal > 3) {
        throw std::runtime_error("Championship honors: invalid language, quarter or medal");
    }
    auto const& l = labels.languages[language];
    std::vector<HonorsCaption> captions{
        {format_number_caption(l[0], record.quarter + 1), 3932, true},
        {format_number_caption(l[1], record.values[0]), 11796, false},
        {format_number_caption(l[2], record.values[1]), 16384, false},
        {format_number_caption(l[3], record.values[2]), 20971, false},
    };
    // The alternate medal counts only together with medal 3; with any other medal the list ends
    // here with the slot 4 caption, and rewards are not listed.
    if (record.medal == 0 || (record.alternate_medal && record.medal != 3)) {
        captions.push_back({l[4], 40960, false});
        return captions;
    }
    std::string const& medal = record.alternate_medal ? l[9] : l[5 + record.medal];
    captions.push_back({format_number_caption(medal, record.quarter + 1), 29491, true});
    constexpr std::int32_t offsets[3] = {3932, 9174, 14416};
    // There are three reward positions, 38611, 43853 and 49095 after adding the base; rewards
    // beyond the third are dropped.
    for (std::size_t k = 0; k < record.rewards.size() && k < 3; ++k) {
        ChampionshipReward const& reward = record.rewards[k];
        // A player code puts its label before the reward text, while the other kinds put it after.
        std::string text = reward.kind == race::RewardKind::player_code ? "- " + l[10] + " " + reward.text
                           : reward.kind == race::RewardKind::bonus_car ? "- " + reward.text + " " + l[12]
                                                                        : "- " + reward.text + " " + l[11];
        captions.push_back({std::move(text), 34679 + offsets[k], false});
    }
    return captions;
}

} // namespace varn::frontend
