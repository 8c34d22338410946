/*
 * Moves championship data between its files and the front end's controller: the records table, the
 * save slots and the Extras a running championship earns. Each operation catches its exceptions,
 * hands the controller a fixed sentence and writes the detailed reason to the error stream.
 * Records and slot loads remember the line last written, so repeated visits do not repeat it.
 * Saving records is a small state machine over pending_ and records_saved_, which
 * begin_championship must reset before another championship's result can be entered.
 */
#include "app/saves/championship_persistence.hpp"

#include "app/saves/extras_file.hpp"
#include "data/utf8_path.hpp"
#include "data/writable_path.hpp"
#include "frontend/model/save_exchange.hpp"
#include "race/championship_save.hpp"

#include <exception>
#include <ostream>

namespace varn {

namespace {

std::filesystem::path records_path(std::filesystem::path const& root)
{
    return root / "championship" / "records.dat";
}

// Files are read again whenever their screen needs them: the same failure is one line.
void write_once(std::ostream& errors, std::string line, std::string& reported)
{
    // Only the last line is remembered: failures A, A, B, A write A, B, A. Clearing the remembered
    // string after a good read lets the same failure be written again.
    if (line != reported) {
        errors << line << '\n';
        reported = std::move(line);
    }
}

} // namespace

ChampionshipPersistence::ChampionshipPersistence(ChampionshipFiles files, std::ostream& errors)
    : files_{std::move(files)}, errors_{errors}, defaults_{race::default_championship_records()}
{
}

void ChampionshipPersistence::load_records(frontend::SaveExchange& controller)
{
    try {
        controller.set_championship_records(
            race::read_championship_records(records_path(files_.save_data_root), defaults_), "");
    } catch (std::exception const& error) {
        // The controller still gets a usable table, the built-in defaults, together with the
        // message. The return below skips the clearing, so the failure just reported stays
        // remembered.
        controller.set_championship_records(defaults_, championship_records_load_failed);
        report_records_failure(error);
        return;
    }
    reported_records_failure_.clear();
}

void ChampionshipPersistence::report_records_failure(std::exception const& error)
{
    // The reader's messages start with the file and name the table; others get the table's name.
    std::string const path = display_path(records_path(files_.save_data_root));
    std::string line = error.what();
    // An error reading "disk full" becomes "Championship records: disk full", while one already
    // starting with the file's path is kept as it is.
    if (!line.starts_with(path + ": ")) {
        line = "Championship records: " + line;
    }
    write_once(errors_, std::move(line), reported_records_failure_);
}

void ChampionshipPersistence::load_variant(frontend::SaveExchange& controller, bool showdown)
{
    frontend::ChampionshipSlots slots;
    auto loaded = race::load_championship_slots(files_.save_data_root, showdown);
    for (std::uint32_t i = 0; i < slots.size(); ++i) {
        std::string& reported = reported_slot_failures_[showdown ? 1 : 0][i];
        if (loaded[i].error.empty()) {
            reported.clear();
        } else {
            // The reader's messages start with the file; others get it put in front.
            std::string const path =
                display_path(race::championship_slot_path(files_.save_data_root, showdown, i));
            // A copy, because the untouched error text is still moved into the controller's slot
            // below.
            std::string line = loaded[i].error;
            if (!line.starts_with(path + ": ")) {
                line = path + ": " + line;
            }
            write_once(errors_, std::move(line), reported);
        }
        slots[i] = frontend::ChampionshipSlot{std::move(loaded[i].state), std::move(loaded[i].error)};
    }
    controller.set_championship_slots(showdown ? 1 : 0, std::move(slots));
}

void ChampionshipPersistence::load_slots(frontend::SaveExchange& controller)
{
    load_variant(controller, false);
    load_variant(controller, true);
}

bool ChampionshipPersistence::save_progress(race::ChampionshipState const* running,
                                            frontend::SaveExchange& controller)
{
    if (running == nullptr) {
        return true;
    }
    try {
        // Works on a copy that reaches the controller only after the file is written. When the
        // write fails, the controller keeps its old Extras, so the next call starts from them and
        // tries the same save again.
        ExtrasState extras = controller.view().extras();
        if (running->update_earned_extras(extras)) {
            check_writable_path(files_.extras_file, files_.game_data_root, files_.bundled_data_root);
            save_extras(files_.extras_file, extras);
            controller.set_extras(extras);
        }
        controller.set_championship(*running, "");
        progress_failure_.clear();
        return true;
    } catch (std::exception const& error) {
        // The championship is handed over even on failure, so the controller holds the current
        // progress along with the message.
        controller.set_championship(*running, championship_progress_save_failed);
        progress_failure_ = error.what();
        errors_ << "Championship: " << error.what() << '\n';
        return false;
    }
}

bool ChampionshipPersistence::save_records(race::ChampionshipState const* running,
                                           frontend::SaveExchange& controller)
{
    if (running == nullptr || records_saved_) {
        return true;
    }
    std::filesystem::path const path = records_path(files_.save_data_root);
    try {
        // A table left from a failed write already contains the player's row; building it again is
        // skipped and the same table goes straight to the write.
        if (!pending_) {
            bool const excluded = frontend::effective_extras(controller.view()).code_flag(17);
            std::optional<race::ChampionshipRecord> const entry =
                race::make_championship_record(*running, excluded);
            if (entry) {
                // The row is inserted into the table as it stands on disk. If this read throws,
                // nothing is pending and records_saved_ stays false, so the next call starts over.
                race::ChampionshipRecords table = race::read_championship_records(path, defaults_);
                if (race::insert_championship_record(table, *entry, false)) {
                    // Stored before the write, so a failure there cannot lose the row; the
                    // controller also receives the new table ahead of the write.
                    pending_ = table;
                    controller.set_championship_records(table, "");
                }
            }
            // No record was made, or the table did not take it: with nothing to write, the step
            // counts as done for this championship.
            if (!pending_) {
                records_saved_ = true;
                return true;
            }
        }
        check_writable_path(path, files_.game_data_root, files_.bundled_data_root);
        race::write_championship_records(path, *pending_);
        controller.set_championship_records(*pending_, "");
        // Reached only after a successful write. The pending table is dropped last because the
        // controller is given it just above.
        pending_.reset();
        reported_records_failure_.clear();
        records_saved_ = true;
        return true;
    } catch (std::exception const& error) {
        // This message travels with the championship rather than with the records table, unlike a
        // failed load.
        controller.set_championship(*running, championship_records_save_failed);
        report_records_failure(error);
        return false;
    }
}

void ChampionshipPersistence::save_to_slot(race::ChampionshipState const& running,
                                           frontend::SaveExchange& controller)
{
    try {
        std::uint32_t const slot = controller.view().championship_slot();
        check_writable_path(race::championship_slot_path(files_.save_data_root, running.showdown, slot),
                            files_.game_data_root, files_.bundled_data_root);
        race::save_championship(files_.save_data_root, slot, running);
        // Reading the variant back makes the controller show what the files now hold, before it is
        // told that the save is complete.
        load_variant(controller, running.showdown);
        controller.complete_championship_save("");
    } catch (std::exception const& error) {
        controller.complete_championship_save(championship_slot_save_failed);
        errors_ << "Championship: " << error.what() << '\n';
    }
}

void ChampionshipPersistence::begin_championship()
{
    // Both resets are needed: a leftover pending table would be written in place of the new
    // result, and a set records_saved_ would make save_records return at once.
    pending_.reset();
    records_saved_ = false;
}

} // namespace varn
