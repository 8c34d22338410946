/*
 * Gathers what a race needs to know about its sixteen drivers from the two members of one archive,
 * overriding parts of it for the player, bonus cars and race options. The request is checked
 * before the archive is opened. Driver banks, shared distributions and tuning values come from the
 * first member, and the lap-time bounds from the second. The output is filled as reading goes on,
 * so an exception can leave it partly changed.
 */
#include "simulation/qualifying_setup.hpp"

#include "data/asset_store.hpp"
#include "simulation/car_roster.hpp"

#include <algorithm>
#include <stdexcept>

namespace varn::simulation {
namespace {

// The driver member starts with a version word, ten names of 10 bytes and five 32-bit values,
// which takes 4 + 100 + 20 = 124 bytes. Then come 27 banks of 16 records of 40 bytes, ending at
// 124 + 27 * 640 = 17404, three counts, and at 17416 the distributions.
constexpr std::size_t aibin_tables = 17416;
constexpr std::size_t aibin_counts = 17404;
constexpr std::size_t aibin_banks = 124;
constexpr std::size_t bank_size = 640;
constexpr std::size_t record_size = 40;

// Share of the gap between the bounds added to a driver's base time. Ability 1 adds the whole gap
// (65536 is 1.0), while 9 and 10 add nothing, so a higher ability means a faster base.
constexpr std::array<std::int32_t, 11> ability_spread{0,    65536, 46530, 36044, 24903, 17694,
                                                      9830, 4915,  3276,  0,     0};
constexpr std::array<std::int32_t, 11> ability_variation{0,    6356, 4915, 4259, 4128, 3473,
                                                         2686, 1900, 1114, 983,  458};

[[noreturn]] void fail_setup(char const* message)
{
    throw std::runtime_error(message);
}

std::uint16_t read_u16(std::span<std::uint8_t const> bytes, std::size_t offset)
{
    // Testing the offset first keeps the unsigned subtraction from wrapping.
    if (offset > bytes.size() || bytes.size() - offset < 2) {
        fail_setup("Qualifying: truncated CONFIG short");
    }
    return static_cast<std::uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

void validate_request(scene::ResolvedSceneSelection const& selection, std::uint32_t difficulty,
                      std::string_view player_name, std::optional<std::uint32_t> championship_race)
{
    bool valid = selection.car <= 9 && !player_name.empty() && player_name.size() <= 9 && difficulty <= 2 &&
                 (!championship_race || *championship_race <= 23);
    if (valid) {
        scene::SceneSelection const& request = selection;
        // Resolving the same request again must give the same weather and horizon; otherwise the
        // selection was not a consistent result and is refused. This runs after the plain range
        // checks have passed.
        auto const again = scene::resolve_scene_selection(request, selection.horizon);
        valid = again.resolved_weather == selection.resolved_weather && again.horizon == selection.horizon;
    }
    if (!valid) {
        fail_setup("Qualifying requires a valid race setup and player name");
    }
}

// The CONFIG offset of the race's lap-time pair.
std::size_t bounds_offset(std::uint32_t track, std::uint32_t weather, std::uint32_t difficulty,
                          std::optional<std::uint32_t> championship_race)
{
    if (championship_race) {
        return 4u * *championship_race;
    }
    // The 24 championship races take 4 bytes each, hence the 96. After them each difficulty has
    // 120 bytes: 12 per track, in three weather classes of 4. Track 2, weather 5, difficulty 1
    // gives 96 + 120 + 24 + 4 = 244.
    std::size_t const k = weather <= 2 ? 0 : weather == 5 ? 1 : 2;
    return 96u + 120u * difficulty + 12u * track + 4u * k;
}

} // namespace

std::uint32_t read_config_u32(std::span<std::uint8_t const> bytes, std::size_t offset)
{
    if (offset > bytes.size() || bytes.size() - offset < 4) {
        fail_setup("Qualifying: truncated CONFIG field");
    }
    // Widening each byte before its shift keeps a top byte of 0x80 or more out of the sign bit of
    // an int.
    return static_cast<std::uint32_t>(bytes[offset]) | static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[offset + 2]) << 16 |
           static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

std::string read_config_name(std::span<std::uint8_t const> field)
{
    auto const end = std::find(field.begin(), field.end(), std::uint8_t{0});
    if (end == field.end()) {
        fail_setup("Qualifying: unterminated CONFIG name");
    }
    return std::string(field.begin(), end);
}

QualifyingSetup& build_qualifying_setup(QualifyingSetup& out, AssetStore const& store,
                                        scene::ResolvedSceneSelection const& selection,
                                        std::uint32_t difficulty, std::string_view player_name, bool code_4,
                                        bool code_19, std::optional<std::uint32_t> championship_race,
                                        bool showdown)
{
    validate_request(selection, difficulty, player_name, championship_race);

    BfpArchive const archive = store.archive("data/config.bfp");
    BfpMember const aibin_member = archive.member(0);
    BfpMember const config_member = archive.member(1);
    std::span<std::uint8_t const> const aibin = aibin_member.bytes();
    std::span<std::uint8_t const> const config = config_member.bytes();
    // The length test comes first and covers all fixed offsets used below, so the name and bank
    // spans stay inside the data.
    if (aibin.size() < aibin_tables || read_config_u32(aibin, 0) != 3) {
        fail_setup("Qualifying requires original AIBIN version3 driver banks");
    }

    for (std::size_t c = 0; c < 10; ++c) {
        out.car_names[c] = read_config_name(aibin.subspan(4 + 10 * c, 10));
    }

    std::uint32_t const car = selection.car;
    out.player_actor = is_ordinary_car(car) ? car * 2 : 8;
    out.showdown = showdown;
    out.showdown_or_code_19 = showdown || code_19;

    // Championship races 0..23 use banks 1..24, and single races use 24..26 by difficulty. Bank 26
    // is the last one before the counts.
    std::size_t const bank = championship_race ? *championship_race + 1 : difficulty + 24;
    for (std::uint32_t i = 0; i < 16; ++i) {
        auto const record = aibin.subspan(aibin_banks + bank * bank_size + i * record_size, record_size);
        QualifyingDriver& driver = out.drivers[i];
        std::copy(record.begin(), record.end(), driver.record.begin());
        std::string record_name = read_config_name(record.first(16));
        // The stored name is read even on the player's row, so it must be terminated there too.
        driver.name = i == out.player_actor ? std::string(player_name) : std::move(record_name);
        std::uint8_t const car_byte = record[16];
        std::uint8_t const ability_byte = record[18];
        if (car_byte < 1 || car_byte > 8 || ability_byte > 10) {
            fail_setup("Qualifying: driver car/ability outside original table range");
        }
        // Cars are stored from 1, so byte 3 means car 2. When the player picks a bonus car, rows 8
        // and 9 both get it in place of their stored car.
        driver.car = (is_bonus_car(car) && (i == 8 || i == 9)) ? car : car_byte - 1u;
        driver.ability = ability_byte == 0 ? 1 : ability_byte;
    }

    std::size_t position = aibin_tables;
    for (std::size_t t = 0; t < 3; ++t) {
        std::uint32_t const count = read_config_u32(aibin, aibin_counts + 4 * t);
        // Comparing with the remaining bytes halved avoids a product that could overflow. An
        // accepted count therefore fits in the data, and the position moves on to the next table.
        if (count < 1 || count > (aibin.size() - position) / 2) {
            fail_setup("Qualifying: invalid AIBIN distribution count");
        }
        auto& table = out.distributions[t];
        table.resize(count);
        for (std::uint32_t v = 0; v < count; ++v, position += 2) {
            table[v] = static_cast<std::int16_t>(aibin[position] | aibin[position + 1] << 8);
        }
    }
    // The three tables must use up the member exactly; leftover bytes are an error.
    if (position != aibin.size()) {
        fail_setup("Qualifying: unaccounted AIBIN distribution bytes");
    }

    std::uint32_t const weather = selection.resolved_weather;
    out.ai_weather_value = weather <= 2 ? 0 : read_config_u32(aibin, weather == 5 ? 108 : 104);
    out.ai_tuning_value = read_config_u32(aibin, weather <= 2 ? 120 : weather == 5 ? 116 : 112);
    // Later assignments win: code_4 beats code_19, which beats showdown, which beats the value
    // from the archive.
    if (showdown) {
        out.ai_tuning_value = 8847;
    }
    if (code_4) {
        out.ai_tuning_value = 0;
    } else if (code_19) {
        out.ai_tuning_value = 13107;
    }

    std::size_t const pair = bounds_offset(selection.track, weather, difficulty, championship_race);
    std::uint32_t const lower = read_u16(config, pair);
    std::uint32_t const upper = read_u16(config, pair + 2);
    // Bounds are stored in seconds and become hundredths, so 90 turns into 9000. The limit lets
    // 327 through and refuses 328, matching the range classify_qualifying accepts.
    if (lower < 1 || lower > upper || upper * 100 > 32767) {
        fail_setup("Qualifying: invalid original lap-time bounds");
    }
    out.lower_bound = static_cast<std::int32_t>(lower * 100);
    out.upper_bound = static_cast<std::int32_t>(upper * 100);

    out.spread = ability_spread;
    out.variation = ability_variation;
    return out;
}

} // namespace varn::simulation
