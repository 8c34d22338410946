#pragma once

#include <filesystem>

namespace varn {

class FrontendPort;

// What the application asks of the championship files (records table and save slots of both
// variants) and of a running championship. The race logic implements it; a build without one
// has no championships. Main thread only.
class ChampionshipPort {
  public:
    virtual ~ChampionshipPort() = default;

    // Start-up, before the Extras: reads the records table below save_data_root and hands the rows
    // and the error text to the controller; a damaged file is reported there, never thrown.
    virtual void load_records(std::filesystem::path const& save_data_root, FrontendPort& controller) = 0;
    // Start-up, after the Extras: the same for the save slots of the normal, then the showdown variant.
    virtual void load_slots(std::filesystem::path const& save_data_root, FrontendPort& controller) = 0;
    // Shutdown: saves a running championship's pending progress; throws std::runtime_error with the
    // controller's championship error text when that fails.
    virtual void save_progress() = 0;
};

} // namespace varn
