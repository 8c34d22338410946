#pragma once

#include "network/network_runtime.hpp"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace varn {

class AssetStore;

// What the driver takes from the command line.
struct NetworkDriverOptions {
    std::filesystem::path trace;            // --trace FILE; empty: no network trace
    std::optional<std::uint16_t> host_port; // --network-host PORT (0: the system chooses)
    std::string join;                       // --network-join IP:PORT; empty: none
    std::string name = "DRIVER";            // --network-name NAME
    std::string bind_address = "0.0.0.0";   // the LAN; tests keep to loopback
};

// The application's holder of the LAN session: the runtime, hosting or joining from the command
// line, the pump of every frame and of race loading, the network trace (a row at most every 50 ms)
// and the flush at shutdown. Main thread only.
class NetworkDriver {
  public:
    // Throws std::runtime_error "Cannot create network trace", the writable-path check's error,
    // and whatever a start-up host or join throws. The runtime's transports come from the factory
    // (empty: ENet endpoints).
    NetworkDriver(AssetStore const& store, NetworkDriverOptions const& options,
                  network::TransportFactory transports = {});

    NetworkRuntime& runtime() noexcept { return runtime_; }
    NetworkRuntime const& runtime() const noexcept { return runtime_; }

    void update();
    void update_loading();
    // Pumps while SDL's tick clock (ns) is below the deadline, sleeping at most 5 ms at a time.
    void wait_until(std::uint64_t deadline_ns);
    void shutdown();
    void host(std::uint16_t port, std::string name, std::uint8_t car, bool manual, std::uint8_t profile);
    void join(std::string const& address, std::string name, std::uint8_t car, bool manual,
              std::uint8_t profile);
    network::JoinRequest make_join_request(std::string name, std::uint8_t car, bool manual,
                                           std::uint8_t profile);

    std::uint64_t load_service_calls() const noexcept { return load_service_calls_; }
    std::uint64_t load_service_gap_ms() const noexcept { return load_service_gap_ms_; }

  private:
    void write_row(std::uint64_t now);

    AssetStore const& store_;
    std::uint32_t fingerprint_ = 0;
    bool fingerprint_known_ = false;
    NetworkRuntime runtime_;
    std::ofstream trace_;
    std::uint64_t next_row_ms_ = 0;
    std::uint64_t load_service_calls_ = 0;
    std::uint64_t previous_load_pump_ms_ = 0;
    std::uint64_t load_service_gap_ms_ = 0;
};

// The header line of the network trace.
extern char const* const network_trace_header;

} // namespace varn
