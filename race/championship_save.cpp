/*
 * Stores a ChampionshipState in one of five slots per variant and loads it back through a native
 * state file. The writer and the reader walk the same sequence of fields, so a change to one must
 * be made in the other. The state is validated before it is written and again after the last field
 * is read, which lets the reader take most values unchecked. Loading all slots turns a failure
 * into text for that slot, while the single-file functions throw.
 */
#include "race/championship_save.hpp"

#include "data/file_error.hpp"
#include "data/native_state_file.hpp"
#include "data/utf8_path.hpp"

#include <stdexcept>
#include <system_error>
#include <vector>

namespace varn::race {
namespace {

constexpr std::size_t name_field = 12;
constexpr std::size_t driver_name_field = 40;
constexpr std::uint32_t flag_full_length = 1;
constexpr std::uint32_t flag_showdown = 2;
constexpr std::uint32_t flag_won_race = 4;
constexpr std::uint32_t flag_manual = 8;

} // namespace

std::filesystem::path championship_slot_path(std::filesystem::path const& root, bool showdown,
                                             std::uint32_t slot)
{
    // The slot is unsigned, so one bound is enough; file names count from one, so slot 4 is
    // slot-5.dat.
    if (slot > 4) {
        throw std::runtime_error("Championship save slot must be0..4");
    }
    return root / "championship" / utf8_path(showdown ? "showdown" : "normal") /
           utf8_path("slot-" + std::to_string(slot + 1) + ".dat");
}

void write_championship_save(std::filesystem::path const& path, ChampionshipState const& state)
{
    state.validate();
    auto const layout = championship_save_layout;
    std::vector<std::uint8_t> image(layout.size, 0);
    NativeWriter writer{image.data() + 8, image.size() - 12, layout.name};
    // Each option has its own bit: a full-length season with a race won stores 1 + 4 = 5.
    writer.put_u32((state.full_length ? flag_full_length : 0) | (state.showdown ? flag_showdown : 0) |
                   (state.won_race ? flag_won_race : 0) | (state.manual_transmission ? flag_manual : 0));
    writer.put_u32(state.player_car);
    writer.put_u32(state.player_actor);
    writer.put_u32(state.round);
    writer.put_u32(state.race);
    writer.put_u32(championship_phase_number(state.phase));
    // The reader rejects a save in which either of these two values is not zero.
    writer.put_u32(0);
    writer.put_u32(0);
    writer.put_text(state.player_name, name_field);
    for (auto const points : state.points) {
        writer.put_u32(points);
    }
    writer.put_u32(state.wins);
    writer.put_u32(state.seconds);
    writer.put_u32(state.thirds);
    for (auto const award : state.awards) {
        writer.put_u32(award);
    }
    for (auto const driver : state.grid) {
        writer.put_u32(driver);
    }
    for (auto const& driver : state.drivers) {
        writer.put_u32(driver.index);
        writer.put_u32(driver.car);
        writer.put_u32(driver.qualifying_ms);
        writer.put_text(driver.name, driver_name_field);
    }
    writer.finish();
    write_native_state_file(path, image, layout);
}

std::optional<ChampionshipState> read_championship_save(std::filesystem::path const& path)
{
    std::error_code status_error;
    auto const status = std::filesystem::symlink_status(path, status_error);
    // An absent file is an empty slot, not an error.
    if (status.type() == std::filesystem::file_type::not_found) {
        return std::nullopt;
    }
    // A failed status query throws, so a slot that cannot be examined is not reported as empty.
    if (status.type() == std::filesystem::file_type::none) {
        throw std::filesystem::filesystem_error("Championship save", path, status_error);
    }
    return about_file(display_path(path), [&] {
        auto const layout = championship_save_layout;
        auto const image = read_native_state_file(path, layout);
        auto reader = native_payload_reader(image, layout);

        std::uint32_t const flags = reader.get_u32();
        // The four known bits add up to 15; a larger value has a bit this reader does not know.
        if (flags > 15) {
            throw std::runtime_error("Championship save: invalid flags");
        }
        // Any valid placeholder: every field is overwritten below and the whole is validated at the end.
        ChampionshipState state(false, 0, "A", false);
        state.full_length = (flags & flag_full_length) != 0;
        state.showdown = (flags & flag_showdown) != 0;
        state.won_race = (flags & flag_won_race) != 0;
        state.manual_transmission = (flags & flag_manual) != 0;
        state.player_car = reader.get_u32();
        state.player_actor = reader.get_u32();
        state.round = reader.get_u32();
        state.race = reader.get_u32();
        // The cast accepts any number because the enum has a fixed 32-bit underlying type;
        // validate below rejects those above complete (4).
        state.phase = static_cast<ChampionshipPhase>(reader.get_u32());
        std::uint32_t const reserved_a = reader.get_u32();
        std::uint32_t const reserved_b = reader.get_u32();
        if (reserved_a != 0 || reserved_b != 0) {
            throw std::runtime_error("Championship save: invalid reserved fields");
        }
        state.player_name = reader.get_text(name_field, "name");
        for (auto& points : state.points) {
            points = reader.get_u32();
        }
        state.wins = reader.get_u32();
        state.seconds = reader.get_u32();
        state.thirds = reader.get_u32();
        for (auto& award : state.awards) {
            award = reader.get_u32();
        }
        for (auto& driver : state.grid) {
            driver = reader.get_u32();
        }
        for (auto& driver : state.drivers) {
            driver.index = reader.get_u32();
            driver.car = reader.get_u32();
            driver.qualifying_ms = reader.get_u32();
            driver.name = reader.get_text(driver_name_field, "name");
        }
        // Catches what the reads above let through, such as a driver.index that differs from its
        // position or a player_actor that does not fit player_car.
        state.validate();
        return state;
    });
}

void save_championship(std::filesystem::path const& root, std::uint32_t slot, ChampionshipState const& state)
{
    // The folder follows the state's own showdown flag, so a save cannot land under the other
    // variant.
    write_championship_save(championship_slot_path(root, state.showdown, slot), state);
}

std::array<ChampionshipSlot, 5> load_championship_slots(std::filesystem::path const& root, bool showdown)
{
    std::array<ChampionshipSlot, 5> slots;
    for (std::uint32_t slot = 0; slot < slots.size(); ++slot) {
        try {
            std::filesystem::path const path = championship_slot_path(root, showdown, slot);
            auto state = read_championship_save(path);
            // A file copied in from the other variant's folder is valid by itself, so this
            // comparison is what catches it. The path is added by hand because about_file covers
            // only the read.
            if (state && state->showdown != showdown) {
                throw std::runtime_error(
                    display_path(path) +
                    ": Championship save: slot belongs to the other championship variant");
            }
            // Not reached after a throw, so a slot with an error has no state. A missing file
            // leaves both empty.
            slots[slot].state = std::move(state);
        } catch (std::exception const& error) {
            slots[slot].error = error.what();
        }
    }
    return slots;
}

} // namespace varn::race
