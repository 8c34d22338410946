/*
 * Builds driver tables and lap-time bounds byte by byte, turns them into a qualifying setup and
 * checks the classification drawn from one. The first tests write both tables into a temporary
 * data/config.bfp, open it through an AssetStore and read the resulting setup, then damage single
 * bytes or arguments and expect a particular error. The classification tests skip the archive:
 * they fill a setup by hand and run it with a seeded SourceRandom. Expected times come from a
 * second generator with the same seed, so they depend on the number and order of draws.
 */
#include "data/asset_store.hpp"
#include "simulation/qualifying_classification.hpp"
#include "simulation/qualifying_setup.hpp"
#include "tests/support/bfp_writer.hpp"
#include "tests/support/temp_dir.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

namespace varn::simulation {
namespace {

using test::Bytes;
using test::ByteWriter;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

// Driver tables whose record names say bank and actor ("B<bank>D<actor>").
ByteWriter driver_tables()
{
    // Offsets matter, because the damage cases patch by position: the leading word is at 0, car
    // names at 4, five values at 104, driver rows at 124, three distribution counts at 17404 and
    // their shorts at 17416. A row is 16 + 3 + 21 = 40 bytes, so a bank is 640 and 27 banks take
    // 17280.
    ByteWriter w;
    w.u32(3);
    for (int c = 0; c < 10; ++c) {
        w.fixed("CAR" + std::to_string(c), 10);
    }
    w.u32(1104).u32(1105).u32(1112).u32(1116).u32(1120);
    for (int bank = 0; bank < 27; ++bank) {
        for (int i = 0; i < 16; ++i) {
            w.fixed("B" + std::to_string(bank) + "D" + std::to_string(i), 16);
            // The car byte is one-based: actor 5 stores 6 and is read back as car 5. The third
            // byte is the ability, 0 to 10.
            w.u8(static_cast<std::uint8_t>(i % 8 + 1)).u8(0).u8(static_cast<std::uint8_t>(i % 11)).zeros(21);
        }
    }
    // Counts 2, 1 and 3 split the six shorts below into {-5, 7}, {100} and {1, 2, 3}. They must
    // use up the table exactly, since one extra byte is an error.
    w.u32(2).u32(1).u32(3);
    w.i16(-5).i16(7).i16(100).i16(1).i16(2).i16(3);
    return w;
}

// Lap-time bounds: pair p holds (10 + p, 20 + p) seconds.
Bytes lap_bounds()
{
    ByteWriter w;
    // The first 24 pairs serve championship races. The other 90 serve single races, 30 to a
    // difficulty and 3 to a track.
    for (int p = 0; p < 24 + 90; ++p) {
        w.u16(static_cast<std::uint16_t>(10 + p)).u16(static_cast<std::uint16_t>(20 + p));
    }
    return w.bytes;
}

// The directory is declared before the store, so it exists when the constructor writes into it and
// is destroyed after the store.
struct QualifyingFixture {
    test::TempDir dir;
    AssetStore store;

    // The comma operator makes sure the archive is written before the AssetStore gets the
    // directory. Member 0 holds the driver tables and member 1 the bounds.
    explicit QualifyingFixture(Bytes aibin = driver_tables().bytes, Bytes config = lap_bounds())
        : store((test::write_bytes(dir / "data" / "config.bfp",
                                   test::write_bfp(std::vector<Bytes>{aibin, config})),
                 dir.path()),
                "")
    {
    }
};

scene::ResolvedSceneSelection selection(std::uint32_t track, std::uint32_t car, std::uint32_t weather)
{
    scene::SceneSelection request;
    request.track = track;
    request.car = car;
    request.weather = weather;
    return scene::resolve_scene_selection(request, 1);
}

QualifyingSetup build(QualifyingFixture const& f, scene::ResolvedSceneSelection const& sel,
                      std::uint32_t difficulty = 0,
                      std::optional<std::uint32_t> championship_race = std::nullopt, bool code_4 = false,
                      bool code_19 = false, bool showdown = false)
{
    QualifyingSetup setup;
    // The championship race follows the two codes in this call but precedes them in the signature
    // above. Bools and the optional convert silently, so a swapped argument would still compile.
    return build_qualifying_setup(setup, f.store, sel, difficulty, "ME", code_4, code_19, championship_race,
                                  showdown);
}

TEST(QualifyingSetup, FillsDriversBoundsAndValuesFromTheTables)
{
    QualifyingFixture f;
    QualifyingSetup const s = build(f, selection(3, 2, 5), 1);
    // The player's actor is twice the car number, 2 * 2 = 4, and that row takes the player's name.
    // The other rows keep the names of bank 24 + difficulty = 25.
    EXPECT_EQ(s.player_actor, 4u);
    EXPECT_EQ(s.drivers[4].name, "ME");
    EXPECT_EQ(s.drivers[5].name, "B25D5");
    EXPECT_EQ(s.drivers[5].car, 5u);
    EXPECT_EQ(s.drivers[0].ability, 1u); // ability byte 0 counts as 1
    EXPECT_EQ(s.drivers[7].ability, 7u);
    EXPECT_EQ(s.drivers[5].record[0], 'B');
    EXPECT_EQ(s.car_names[9], "CAR9");
    EXPECT_THAT(s.distributions[0], ElementsAre(-5, 7));
    EXPECT_THAT(s.distributions[2], ElementsAre(1, 2, 3));
    // difficulty 1, track 3, weather 5: pair (96 + 120 + 36 + 4) / 4 = 64
    EXPECT_EQ(s.lower_bound, 7400);
    // Pair 64 holds 74 and 84 seconds, and the setup stores them in hundredths.
    EXPECT_EQ(s.upper_bound, 8400);
    EXPECT_EQ(s.ai_weather_value, 1105u);
    EXPECT_EQ(s.ai_tuning_value, 1116u);
    EXPECT_EQ(s.spread[2], 46530);
    EXPECT_EQ(s.variation[10], 458);
}

TEST(QualifyingSetup, ChampionshipFinaleSharesTheDifficultyZeroBank)
{
    QualifyingFixture f;
    QualifyingSetup const finale = build(f, selection(0, 0, 1), 2, 23u);
    QualifyingSetup const single = build(f, selection(0, 0, 1), 0);
    // Race 23 reads bank 23 + 1 = 24, the same as a single race at difficulty 0, and the
    // difficulty 2 passed with it does not change the drivers. The bounds still differ: the race
    // has pair 23, the single race pair 24.
    EXPECT_EQ(finale.drivers[3].name, "B24D3");
    EXPECT_EQ(finale.drivers, single.drivers);
    EXPECT_EQ(finale.lower_bound, (10 + 23) * 100);
    EXPECT_EQ(single.lower_bound, (10 + 24) * 100);
    EXPECT_EQ(build(f, selection(0, 0, 1), 0, 0u).drivers[1].name, "B1D1");
}

TEST(QualifyingSetup, CarEightOrNineMakesThePlayerActorEight)
{
    QualifyingFixture f;
    QualifyingSetup const s = build(f, selection(0, 9, 1));
    // Doubling car 9 would give 18, past the sixteen actors, so the player takes actor 8. Rows 8
    // and 9 both change to car 9 in place of the table's 0 and 1, while row 10 keeps its car 2.
    EXPECT_EQ(s.player_actor, 8u);
    EXPECT_EQ(s.drivers[8].name, "ME");
    EXPECT_EQ(s.drivers[8].car, 9u);
    EXPECT_EQ(s.drivers[9].car, 9u);
    EXPECT_EQ(s.drivers[10].car, 2u);
}

TEST(QualifyingSetup, TuningValuePrecedence)
{
    QualifyingFixture f;
    auto const sel = selection(0, 0, 3);
    EXPECT_EQ(build(f, sel).ai_tuning_value, 1112u);
    EXPECT_EQ(build(f, sel).ai_weather_value, 1104u);
    EXPECT_EQ(build(f, selection(0, 0, 1)).ai_weather_value, 0u);
    // The last three arguments are code_4, code_19 and showdown. Showdown replaces the
    // difficulty's value, code_19 wins over showdown, and code_4 wins over both with 0.
    EXPECT_EQ(build(f, sel, 0, std::nullopt, false, false, true).ai_tuning_value, 8847u);
    EXPECT_EQ(build(f, sel, 0, std::nullopt, false, true, true).ai_tuning_value, 13107u);
    EXPECT_EQ(build(f, sel, 0, std::nullopt, true, true, true).ai_tuning_value, 0u);
    EXPECT_TRUE(build(f, sel, 0, std::nullopt, false, true, false).showdown_or_code_19);
}

TEST(QualifyingSetup, DamagedTablesAndBadRequestsThrow)
{
    struct Case {
        std::function<void(ByteWriter&)> damage;
        char const* message;
    };
    // Offsets follow driver_tables: 17408 and 17412 are the second and third counts, and a third
    // count of 4 asks for seven shorts where six exist. Cutting to 17415 bytes loses the last byte
    // of the counts. The two row cases hit row 3 of bank 24, which difficulty 0 reads, and put car
    // byte and ability one past their limits. The last case fills all ten bytes of car name 1,
    // leaving no zero to end it.
    std::vector<Case> const cases{
        {[](ByteWriter& w) { w.u8(0); }, "Qualifying: unaccounted AIBIN distribution bytes"},
        {[](ByteWriter& w) { w.patch_u32(17408, 0); }, "Qualifying: invalid AIBIN distribution count"},
        {[](ByteWriter& w) { w.patch_u32(17412, 4); }, "Qualifying: invalid AIBIN distribution count"},
        {[](ByteWriter& w) { w.patch_u32(0, 2); },
         "Qualifying requires original AIBIN version3 driver banks"},
        {[](ByteWriter& w) { w.bytes.resize(17415); },
         "Qualifying requires original AIBIN version3 driver banks"},
        {[](ByteWriter& w) { w.bytes[124 + 24 * 640 + 40 * 3 + 16] = 9; },
         "Qualifying: driver car/ability outside original table range"},
        {[](ByteWriter& w) { w.bytes[124 + 24 * 640 + 40 * 3 + 18] = 11; },
         "Qualifying: driver car/ability outside original table range"},
        {[](ByteWriter& w) { std::fill_n(w.bytes.begin() + 14, 10, 'x'); },
         "Qualifying: unterminated CONFIG name"},
    };
    for (auto const& c : cases) {
        // Fresh tables for each case keep the damage from adding up.
        ByteWriter w = driver_tables();
        c.damage(w);
        QualifyingFixture f(w.bytes);
        EXPECT_THAT([&] { build(f, selection(0, 0, 1)); }, ThrowsMessage<std::runtime_error>(c.message))
            << c.message;
    }

    // Difficulty 0, track 0 and weather 1 read pair 24, at byte 96. These 100 bytes just hold it,
    // but both its times are zero.
    QualifyingFixture bad_bounds(driver_tables().bytes, Bytes(96 + 4, 0));
    EXPECT_THAT([&] { build(bad_bounds, selection(0, 0, 1)); },
                ThrowsMessage<std::runtime_error>("Qualifying: invalid original lap-time bounds"));
    // With 97 bytes the short at 96 lacks its second byte, so the read itself fails.
    QualifyingFixture short_config(driver_tables().bytes, Bytes(97, 1));
    EXPECT_THAT([&] { build(short_config, selection(0, 0, 1)); },
                ThrowsMessage<std::runtime_error>("Qualifying: truncated CONFIG short"));

    QualifyingFixture f;
    auto const invalid = "Qualifying requires a valid race setup and player name";
    auto changed = selection(0, 0, 1);
    // The request still says weather 1, so the resolved value no longer agrees with it.
    changed.resolved_weather = 3;
    EXPECT_THAT([&] { build(f, changed); }, ThrowsMessage<std::runtime_error>(invalid));
    EXPECT_NO_THROW(build(f, selection(1, 0, 2))); // a cloudy sky chosen by the selection's own horizon
    auto other_sky = selection(1, 0, 2);
    // Only the horizon differs from the selection accepted above, so the error must come from that
    // field.
    other_sky.horizon = 0;
    EXPECT_THAT([&] { build(f, other_sky); }, ThrowsMessage<std::runtime_error>(HasSubstr("horizon choice")));
    // Difficulty stops at 2 and the championship race at 23; each call here goes one past its
    // limit.
    EXPECT_THAT([&] { build(f, selection(0, 0, 1), 3); }, ThrowsMessage<std::runtime_error>(invalid));
    EXPECT_THAT([&] { build(f, selection(0, 0, 1), 0, 24u); }, ThrowsMessage<std::runtime_error>(invalid));
    QualifyingSetup s;
    EXPECT_THAT(
        [&] { build_qualifying_setup(s, f.store, selection(0, 0, 1), 0, "", false, false, {}, false); },
        ThrowsMessage<std::runtime_error>(invalid));
    EXPECT_THAT(
        [&] {
            build_qualifying_setup(s, f.store, selection(0, 0, 1), 0, "ABCDEFGHIJ", false, false, {}, false);
        },
        ThrowsMessage<std::runtime_error>(invalid));
}

TEST(QualifyingFields, ReadersCheckTheirBounds)
{
    Bytes const b{1, 2, 3, 4, 5};
    // Fields are little-endian and need no alignment: bytes 2, 3, 4, 5 at offset 1 give
    // 0x05040302. From offset 2 only three bytes remain.
    EXPECT_EQ(read_config_u32(b, 1), 0x05040302u);
    EXPECT_THAT([&] { read_config_u32(b, 2); },
                ThrowsMessage<std::runtime_error>("Qualifying: truncated CONFIG field"));
    // The name ends at the first zero and the C behind it is ignored. The two-byte view below cuts
    // that zero off.
    Bytes const name{'A', 'B', 0, 'C'};
    EXPECT_EQ(read_config_name(name), "AB");
    EXPECT_THAT([&] { read_config_name(std::span(name).first(2)); },
                ThrowsMessage<std::runtime_error>("Qualifying: unterminated CONFIG name"));
    SourceRandom r{0};
    EXPECT_THAT([&] { draw_qualifying_variation(r, 0); },
                ThrowsMessage<std::runtime_error>("Qualifying RNG requires a positive source bound"));
    // The refused call above already had r, so agreeing with a fresh generator of the same seed
    // shows that the refusal drew no number. Bound 7 gives 1 to 7, not 0 to 6.
    SourceRandom expected{0};
    EXPECT_EQ(draw_qualifying_variation(r, 7), expected.next() % 7 + 1);
}

// A setup of sixteen drivers with ability `ability`, the player on actor `player`.
QualifyingSetup plain_setup(std::uint32_t ability, std::int32_t lower, std::int32_t upper,
                            std::uint32_t player = 0)
{
    QualifyingSetup s;
    for (std::uint32_t i = 0; i < 16; ++i) {
        s.drivers[i].name = "D" + std::to_string(i);
        s.drivers[i].car = i / 2;
        s.drivers[i].ability = ability;
    }
    // Both tables are indexed by ability and hold 16.16 fractions. For ability 3, 36044 is about
    // 0.55 of the gap between the bounds and 4259 about 0.065 of the lower bound.
    s.spread = {0, 65536, 46530, 36044, 24903, 17694, 9830, 4915, 3276, 0, 0};
    s.variation = {0, 6356, 4915, 4259, 4128, 3473, 2686, 1900, 1114, 983, 458};
    s.lower_bound = lower;
    s.upper_bound = upper;
    s.player_actor = player;
    return s;
}

TEST(QualifyingClassification, DrawsFifteenTimesInActorOrderAndSortsByTime)
{
    QualifyingSetup const s = plain_setup(3, 6000, 9000, 2);
    SourceRandom random{12345};
    QualifyingClassification c;
    classify_qualifying(c, s, 75559, random, nullptr);

    SourceRandom replay{12345};
    // In hundredths of a second, base is 6000 + 1649 = 7649 and bound is 389, so computer times
    // lie between 76500 and 80380 ms.
    std::int64_t const base = 6000 + ((3000 * 36044) >> 16);
    std::int64_t const bound = (6000 * 4259) >> 16;
    std::vector<std::uint32_t> times(16);
    for (std::uint32_t j = 0; j < 16; ++j) {
        // The player's row must not draw, or each later actor would get the wrong number. The
        // local best of 75559 is cut to whole hundredths, 75550.
        times[j] = j == 2 ? 75550 : static_cast<std::uint32_t>((base + replay.next() % bound + 1) * 10);
    }
    EXPECT_EQ(random.state, replay.state);
    for (std::size_t row = 0; row < 16; ++row) {
        auto const& r = c.rows[row];
        EXPECT_EQ(r.time_ms, times[r.actor]);
        EXPECT_EQ(r.car, r.actor / 2);
        EXPECT_EQ(r.name, "D" + std::to_string(r.actor));
        if (row > 0) {
            auto const& prev = c.rows[row - 1];
            EXPECT_TRUE(prev.time_ms < r.time_ms || (prev.time_ms == r.time_ms && prev.actor < r.actor));
        }
    }
    EXPECT_EQ(c.local_actor, 2u);
    EXPECT_EQ(c.rows[c.local_row].actor, 2u);
}

TEST(QualifyingClassification, SkippedSessionIsLastAndEqualTimesKeepActorOrder)
{
    // Ability 9 with L = U = 1 s gives bound 1: every computer time is exactly L + 1.
    QualifyingSetup const s = plain_setup(9, 100, 100, 8);
    SourceRandom random{7};
    QualifyingClassification c;
    classify_qualifying(c, s, 3600000, random, nullptr);
    // The player is actor 8 and sits at the end, so the rows above skip that number: row 7 is
    // actor 7, row 8 is actor 9.
    for (std::uint32_t row = 0; row < 15; ++row) {
        EXPECT_EQ(c.rows[row].actor, row < 8 ? row : row + 1);
        EXPECT_EQ(c.rows[row].time_ms, 1010u);
    }
    EXPECT_EQ(c.rows[15].actor, 8u);
    EXPECT_EQ(c.rows[15].time_ms, 3600000u);
    EXPECT_EQ(c.local_row, 15u);

    classify_qualifying(c, s, 1019, random, nullptr); // rounded down to 1010: ties go by actor
    EXPECT_EQ(c.rows[8].actor, 8u);
    EXPECT_EQ(c.rows[8].time_ms, 1010u);
    EXPECT_EQ(c.local_row, 8u);
}

TEST(QualifyingClassification, ShowdownIsFourPercentFasterAndBindingsSupplyAbility)
{
    QualifyingSetup s = plain_setup(9, 100, 100, 0);
    s.showdown = true;
    SourceRandom random{1};
    QualifyingClassification c;
    classify_qualifying(c, s, 50000, random, nullptr);
    // The normal time is 101 hundredths, and 120 * 101 / 125 in integers is 96, so 960 ms.
    // Multiplying first matters, because 120 / 125 alone would be 0.
    EXPECT_EQ(c.rows[1].time_ms, 120 * 101 / 125 * 10u);

    // Row 5 has an invalid ability, but a binding to row 0 takes its ability instead.
    s = plain_setup(9, 10000, 10000, 0);
    s.drivers[5].ability = 11;
    // With all bindings 0, each row uses driver 0's ability 9 and the 11 does no harm. Without
    // bindings the same 11 is an error.
    std::array<std::uint8_t, 16> bindings{};
    EXPECT_NO_THROW(classify_qualifying(c, s, 50000, random, bindings.data()));
    bindings[3] = 16;
    EXPECT_THAT([&] { classify_qualifying(c, s, 50000, random, bindings.data()); },
                ThrowsMessage<std::runtime_error>(
                    "Qualifying classification has an invalid retained driver binding"));
}

TEST(QualifyingClassification, InvalidInputsThrow)
{
    SourceRandom random{1};
    QualifyingClassification c;
    auto const best = "Qualifying classification requires a local best or original skipped-session record";
    struct Case {
        QualifyingSetup setup;
        std::uint32_t local_best;
        char const* message;
    };
    QualifyingSetup bad_car = plain_setup(3, 6000, 9000);
    bad_car.drivers[4].car = 10;
    QualifyingSetup bad_ability = plain_setup(3, 6000, 9000);
    bad_ability.drivers[4].ability = 11;
    // The cases sharing `best` cover a local best of 0 or above 3600000, a player actor past 15, a
    // zero lower bound, bounds in the wrong order and an upper bound that is too large. Ability 10
    // with a lower bound of 100 fails for another reason: (100 * 458) >> 16 is 0, which leaves no
    // range to draw from.
    std::vector<Case> const cases{
        {plain_setup(3, 6000, 9000), 0, best},
        {plain_setup(3, 6000, 9000), 3600001, best},
        {plain_setup(3, 6000, 9000, 16), 1000, best},
        {plain_setup(3, 0, 9000), 1000, best},
        {plain_setup(3, 9000, 6000), 1000, best},
        {plain_setup(3, 6000, 32800), 1000, best},
        {bad_car, 1000, "Qualifying classification has an invalid driver ability/car"},
        {bad_ability, 1000, "Qualifying classification has an invalid driver ability/car"},
        {plain_setup(10, 100, 200), 1000, "Qualifying classification has an invalid source variation bound"},
    };
    for (auto const& k : cases) {
        EXPECT_THAT([&] { classify_qualifying(c, k.setup, k.local_best, random, nullptr); },
                    ThrowsMessage<std::runtime_error>(k.message))
            << k.message;
    }
}

} // namespace
} // namespace varn::simulation
