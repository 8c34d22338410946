/*
 * Runs the LAN session's runtime on the program's clock and, if a trace was asked for, samples its
 * state into a CSV file. Hosting and joining both build their request in one place, which adds the
 * game-data fingerprint. Loading, waiting and shutdown all pump through update(), which steps the
 * runtime first and writes a row after, so a row shows the state that step left. The load counters
 * gathered between pumps go into the same rows.
 */
#include "network/network_driver.hpp"

#include "data/asset_store.hpp"
#include "data/writable_path.hpp"
#include "network/fingerprint.hpp"

#include <SDL3/SDL_timer.h>
#include <algorithm>
#include <iostream>
#include <sstream>
#include <stdexcept>

namespace varn {

using namespace network;

// These names stand in the order write_row streams its values. A column added in only one of the
// two places puts every later value under the wrong name.
char const* const network_trace_header =
    "time_ms,phase,hosting,port,generation,local_player,players,roster_revision,settings_revision,track,"
    "weather,"
    "laps,ai,roster,error,sent,received,wire_sent,wire_received,peak_reliable,max_service_gap_ms,race_"
    "generation,"
    "race_phase,actors,active_humans,local_actor,paused,finish_count,state_publications,state_link_sent,"
    "state_received,state_consumed,state_discarded,state_replaced,cadence_suppressed,controls_changed,"
    "controls_unchanged,controls_received,controls_consumed,events_consumed,latest_pending_peak,rtt_samples,"
    "last_rtt_ms,cadence_level,cadence_interval_ms,actor_packets,finish_order,load_service_calls,"
    "load_service_gap_ms,car_boost,loaded_players,pause_players,host_endpoints";

namespace {

// A text column; quoted when it holds a comma, a quote or a line break, so that no name can shift
// or forge columns.
std::string csv_text(std::string const& text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    std::string quoted = "\"";
    for (char c : text) {
        quoted += c;
        // A quote inside a quoted column is doubled: A"B is written as "A""B".
        if (c == '"') {
            quoted += '"';
        }
    }
    return quoted + '"';
}

char const* race_phase_name(RacePhase phase)
{
    switch (phase) {
    case RacePhase::loading:
        return "loading";
    case RacePhase::grid:
        return "grid";
    case RacePhase::racing:
        return "racing";
    // Results and any value without a case of its own come here, so a new phase would be traced as
    // results until it is given one.
    default:
        return "results";
    }
}

} // namespace

NetworkDriver::NetworkDriver(AssetStore const& store, NetworkDriverOptions const& options,
                             TransportFactory transports)
    : store_(store), runtime_(12000, 120000, options.bind_address, std::move(transports))
{
    if (!options.trace.empty()) {
        std::filesystem::path path = options.trace;
        // Appended to the whole file name, not swapped for its extension: run.txt gives
        // run.txt.network.csv.
        path += ".network.csv";
        // Must come before the directories are made and the file is opened, since opening
        // truncates whatever is already there.
        check_writable_path(path, store.root(), store.bundled_root());
        if (path.has_parent_path()) {
            std::filesystem::create_directories(path.parent_path());
        }
        trace_.open(path, std::ios::out | std::ios::trunc | std::ios::binary);
        if (!trace_) {
            throw std::runtime_error("Cannot create network trace");
        }
        trace_ << network_trace_header << '\n' << std::flush;
    }
    // Hosting wins if both options are given. The defaults are car 0, no manual gearbox and
    // steering profile 2.
    if (options.host_port) {
        host(*options.host_port, options.name, 0, false, 2);
    } else if (!options.join.empty()) {
        join(options.join, options.name, 0, false, 2);
    }
}

JoinRequest NetworkDriver::make_join_request(std::string name, std::uint8_t car, bool manual,
                                             std::uint8_t profile)
{
    // Computed on the first host or join and kept for later ones. The flag is set only after the
    // call returns, so a throw leaves the next attempt to compute it again, and no fingerprint
    // value has to be reserved for "unknown".
    if (!fingerprint_known_) {
        fingerprint_ = game_data_fingerprint(store_);
        fingerprint_known_ = true;
    }
    return JoinRequest{fingerprint_, std::move(name), car, manual, profile};
}

void NetworkDriver::host(std::uint16_t port, std::string name, std::uint8_t car, bool manual,
                         std::uint8_t profile)
{
    runtime_.host(port, make_join_request(std::move(name), car, manual, profile));
    std::cout << "Network host port=" << runtime_.state().port << '\n' << std::flush;
}

void NetworkDriver::join(std::string const& address, std::string name, std::uint8_t car, bool manual,
                         std::uint8_t profile)
{
    // Parsed before the runtime is touched, so an exception here would leave the present session
    // as it was.
    Endpoint const endpoint = parse_endpoint(address);
    runtime_.join(endpoint, make_join_request(std::move(name), car, manual, profile));
}

void NetworkDriver::update()
{
    std::uint64_t const now = clock_ms();
    runtime_.update(now);
    // Outside loading the last pump time is forgotten; otherwise the time between two loads would
    // count as one long service gap.
    if (runtime_.state().phase != SessionPhase::loading) {
        previous_load_pump_ms_ = 0;
    }
    if (!trace_.is_open() || now < next_row_ms_) {
        return;
    }
    // Counted from this row, not from the missed deadline, so a late update is not followed by a
    // burst. After a row at 1000 ms, an update at 1049 writes nothing and one at 1050 does.
    next_row_ms_ = now + 50;
    write_row(now);
}

void NetworkDriver::update_loading()
{
    std::uint64_t const now = clock_ms();
    // Zero means no earlier pump in this load, so the first call only sets the starting point.
    // Pumps at 100, 130 and 210 ms leave a longest gap of 80.
    if (previous_load_pump_ms_ != 0) {
        load_service_gap_ms_ = std::max(load_service_gap_ms_, now - previous_load_pump_ms_);
    }
    ++load_service_calls_;
    // Stored before update(), which clears it again if that step leaves the loading phase. Set
    // afterwards, it would outlive the load and spoil the next one's first gap.
    previous_load_pump_ms_ = now;
    update();
}

void NetworkDriver::wait_until(std::uint64_t deadline_ns)
{
    // A deadline already past on entry returns without an update.
    while (SDL_GetTicksNS() < deadline_ns) {
        update();
        std::uint64_t const now = SDL_GetTicksNS();
        // The clock is read again because update() takes time itself. Without this exit the
        // unsigned subtraction below would wrap once the deadline has passed, and the wait would
        // be a full 5 ms.
        if (now >= deadline_ns) {
            break;
        }
        // Sleeps in slices of at most 5 ms so the session is still served during a long wait: 12
        // ms left becomes about 5, 5 and 2.
        SDL_DelayNS(std::min<std::uint64_t>(deadline_ns - now, 5000000));
    }
}

void NetworkDriver::shutdown()
{
    if (runtime_.state().phase != SessionPhase::idle || runtime_.disconnecting()) {
        runtime_.leave();
        std::uint64_t const start = clock_ms();
        // Leaving needs further updates to complete, so the runtime is pumped at least once and
        // then until it has disconnected, for about two seconds at most. A peer that does not
        // answer cannot hold up the exit for longer.
        do {
            update();
            SDL_Delay(2);
        } while (runtime_.disconnecting() && clock_ms() < start + 2000);
    } else {
        runtime_.leave();
    }
    // Clearing the row deadline lets the last update write a row even within 50 ms of the previous
    // one, so an open trace ends with the state after leaving.
    next_row_ms_ = 0;
    update();
}

void NetworkDriver::write_row(std::uint64_t now)
{
    SessionState const& s = runtime_.state();
    TransportStatistics const t = runtime_.statistics();
    RaceStatistics const& r = runtime_.race_statistics();
    LinkupRace const* race = runtime_.race();
    std::ostringstream row;
    std::ostringstream roster;
    // One entry reads id:name:car:manual:profile:ready and ends in a slash, such as 7:P1:3:0:2:1/.
    // The small integers are widened with unsigned, as a stream would print a uint8_t as a
    // character.
    for (RosterEntry const& e : s.roster) {
        roster << e.player_id << ':' << e.name << ':' << unsigned{e.car} << ':' << (e.manual ? 1 : 0) << ':'
               << unsigned{e.profile} << ':' << (e.ready ? 1 : 0) << '/';
    }
    // A race generation of 0 prints the race phase as none, whatever phase the statistics hold.
    row << now << ',' << phase_name(s.phase) << ',' << (s.hosting ? 1 : 0) << ',' << s.port << ','
        << s.generation << ',' << s.local_player << ',' << s.roster.size() << ',' << s.roster_revision << ','
        << s.settings.revision << ',' << unsigned{s.settings.track} << ',' << unsigned{s.settings.weather}
        << ',' << unsigned{s.settings.laps} << ',' << (s.settings.ai ? 1 : 0) << ',' << csv_text(roster.str())
        << ',' << csv_text(s.error) << ',' << t.sent << ',' << t.received << ',' << t.wire_sent << ','
        << t.wire_received << ',' << t.peak_reliable << ',' << t.max_service_gap_ms << ','
        << r.race_generation << ',' << (r.race_generation == 0 ? "none" : race_phase_name(r.race_phase))
        << ',' << r.actors << ',' << r.active_humans << ',' << unsigned{r.local_actor} << ','
        << (r.paused ? 1 : 0) << ',' << r.finish_count << ',' << r.state_publications << ','
        << r.state_link_sent << ',' << r.state_received << ',' << r.state_consumed << ',' << r.state_discarded
        << ',' << r.state_replaced << ',' << r.cadence_suppressed << ',' << r.controls_changed << ','
        << r.controls_unchanged << ',' << r.controls_received << ',' << r.controls_consumed << ','
        << r.events_consumed << ',' << r.latest_pending_peak << ',' << r.rtt_samples << ',' << r.last_rtt_ms
        << ',' << unsigned{r.cadence_level} << ',' << r.cadence_interval_ms << ',';
    for (std::size_t slot = 0; slot < r.actor_packets.size(); ++slot) {
        row << slot << ':' << r.actor_packets[slot] << '/';
    }
    row << ',';
    // Car 2 placed first at 91.50 seconds reads 2:9150:1/.
    for (FinishRecord const& f : r.finish_order) {
        row << unsigned{f.actor} << ':' << f.time << ':' << f.place << '/';
    }
    row << ',' << load_service_calls_ << ',' << load_service_gap_ms_ << ',' << (s.settings.car_boost ? 1 : 0)
        << ',';
    // Without a race the column stays empty, but its comma is still written below, so the later
    // columns keep their places.
    if (race != nullptr) {
        for (RaceParticipant const& p : race->participants()) {
            if (p.connected && p.loaded) {
                row << p.player_id << '/';
            }
        }
    }
    row << ',';
    if (race != nullptr) {
        for (RaceParticipant const& p : race->participants()) {
            if (p.connected && p.pause_requested) {
                row << p.player_id << '/';
            }
        }
    }
    row << ',';
    std::string endpoints;
    for (std::string const& e : s.host_endpoints) {
        endpoints += e + '/';
    }
    row << csv_text(endpoints) << '\n';
    // The row is built in memory and flushed at once, so the rows so far are handed to the system
    // even if the program ends abruptly.
    trace_ << row.str() << std::flush;
}

} // namespace varn
