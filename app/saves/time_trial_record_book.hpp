#pragma once

#include "session/time_trial_save.hpp"

namespace varn {

namespace frontend {
class SaveExchange;
}

// The Time Trial records of the front-end controller, offered laps by the records file's rules and
// written as "time-trial/records.dat". Main thread only.
class ControllerRecordBook final : public TimeTrialRecordBook {
  public:
    explicit ControllerRecordBook(frontend::SaveExchange& controller) : controller_{controller} {}

    TrackRecords records() const override;
    bool offer_lap(TrackRecords& records, std::uint32_t track, std::string_view driver, std::uint32_t car,
                   std::uint32_t lap_ms, bool ineligible) override;
    void write(std::filesystem::path const& file, TrackRecords const& records) override;
    void publish(TrackRecords const& records, std::optional<std::uint32_t> improved_track) override;

  private:
    frontend::SaveExchange& controller_;
};

} // namespace varn
