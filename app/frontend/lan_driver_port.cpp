/*
 * Builds the network driver from the application's options, copying over just the trace, host,
 * join and name values that it takes.
 */
#include "app/frontend/lan_driver_port.hpp"

#include "app/shell/options.hpp"

namespace varn {
namespace {

NetworkDriverOptions driver_options(Options const& options)
{
    NetworkDriverOptions out;
    out.trace = options.trace;
    out.host_port = options.network_host;
    out.join = options.network_join;
    out.name = options.network_name;
    return out;
}

} // namespace

LanDriverPort::LanDriverPort(AssetStore const& store, Options const& options)
    : driver_(store, driver_options(options))
{
}

} // namespace varn
