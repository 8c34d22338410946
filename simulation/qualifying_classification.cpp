/*
 * Produces a qualifying order by giving computer drivers random times within the setup's bounds
 * and placing the player's own best among them. The stream is advanced actor by actor, so loop
 * order and the number of draws decide every later value. Rows are filled by actor and then
 * sorted, after which the local row is looked up again. An error inside the loop leaves earlier
 * rows written and the stream moved on.
 */
#include "simulation/qualifying_classification.hpp"

#include <algorithm>
#include <stdexcept>

namespace varn::simulation {
namespace {

[[noreturn]] void fail(char const* message)
{
    throw std::runtime_error(message);
}

} // namespace

std::uint32_t draw_qualifying_variation(SourceRandom& random, std::uint32_t bound)
{
    if (bound == 0) {
        fail("Qualifying RNG requires a positive source bound");
    }
    return random.next() % bound + 1;
}

QualifyingClassification& classify_qualifying(QualifyingClassification& out, QualifyingSetup const& setup,
                                              std::uint32_t local_best_ms, SourceRandom& random,
                                              std::uint8_t const* retained_bindings)
{
    std::int64_t const lower = setup.lower_bound;
    std::int64_t const upper = setup.upper_bound;
    if (setup.player_actor > 15 || lower < 1 || lower > upper || upper > 32767 || local_best_ms < 1 ||
        local_best_ms > 3600000) {
        fail("Qualifying classification requires a local best or original skipped-session record");
    }

    for (std::uint32_t j = 0; j < 16; ++j) {
        QualifyingDriver const& driver = setup.drivers[j];
        std::uint32_t time = 0;
        if (j == setup.player_actor) {
            // Cut down to whole hundredths like the generated times: 83457 becomes 83450. The
            // player takes no draw.
            time = local_best_ms / 10 * 10;
        } else {
            std::uint32_t source = j;
            if (retained_bindings != nullptr) {
                // The binding replaces the ability alone; car and name still come from row j.
                source = retained_bindings[j];
                if (source > 15) {
                    fail("Qualifying classification has an invalid retained driver binding");
                }
            }
            std::uint32_t ability = setup.drivers[source].ability;
            if (ability == 0) {
                ability = 1;
            }
            if (ability > 10 || driver.car > 9) {
                fail("Qualifying classification has an invalid driver ability/car");
            }
            // With bounds 9000 and 10000 and ability 5 (spread 17694, variation 3473), base is
            // 9000 + 269 and bound is 476, so t falls in 9270..9745 hundredths.
            std::int64_t const base = lower + (((upper - lower) * setup.spread[ability]) >> 16);
            std::int64_t const bound = (lower * setup.variation[ability]) >> 16;
            if (bound < 1) {
                fail("Qualifying classification has an invalid source variation bound");
            }
            std::int64_t const t =
                base + draw_qualifying_variation(
                           random, static_cast<std::uint32_t>(std::min<std::int64_t>(bound, 0xffffffff)));
            if (t < 1 || t > 359999) {
                fail("Qualifying generated time is outside the original minute record");
            }
            // A showdown shortens times to 96 percent; dividing before the final * 10 keeps whole
            // hundredths, so 9500 becomes 91200 ms.
            time = static_cast<std::uint32_t>(setup.showdown ? 120 * t / 125 * 10 : t * 10);
        }
        out.rows[j] = QualifyingResult{j, driver.car, time, 0, driver.name};
    }

    std::stable_sort(
        out.rows.begin(), out.rows.end(),
        [](QualifyingResult const& a, QualifyingResult const& b) { return a.time_ms < b.time_ms; });
    out.local_actor = setup.player_actor;
    for (std::uint32_t row = 0; row < 16; ++row) {
        if (out.rows[row].actor == out.local_actor) {
            out.local_row = row;
        }
    }
    return out;
}

} // namespace varn::simulation
