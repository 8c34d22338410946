/*
 * Builds what a LinkupFleet needs so that a test only has to choose a roster. The helpers fill the
 * grid, the drivers and the roster, and FleetFixture hands them to the constructor with the oval's
 * surface, damage, roughness and barriers. Fleets made by one fixture share its random source and
 * are given pointers into it, so keep the fixture alive as long as they are.
 */
#pragma once

#include "simulation/linkup_fleet.hpp"
#include "tests/simulation/ai_route_fixture.hpp"
#include "tests/simulation/oval_fixture.hpp"
#include "tests/support/q16_values.hpp"

#include <array>
#include <cstdint>

// A Linkup fleet on the synthetic oval: its grid, drivers and roster.
namespace varn::simulation::test_linkup {

// Grid slots one behind the other on the oval's first straight.
inline std::array<scene::SgridRecord, 32> oval_sgrid()
{
    std::array<scene::SgridRecord, 32> sgrid{};
    auto const heading = static_cast<std::uint16_t>(test::oval_start(0.0).heading);
    for (std::size_t g = 0; g < 16; ++g) {
        // Slot g lies 12 * g units behind slot 0, so slot 4 is at z = -48.
        std::int32_t const z = static_cast<std::int32_t>(-12 * test::one * static_cast<std::int32_t>(g));
        sgrid[g] = {246 * test::one, z, 254 * test::one, z, heading, 0};
    }
    return sgrid;
}

inline QualifyingSetup driver_setup()
{
    QualifyingSetup setup;
    for (QualifyingDriver& d : setup.drivers) {
        d.record = test_ai::driver_data().row;
    }
    setup.distributions = test_ai::driver_data().variations;
    return setup;
}

inline LinkupFleetRoster roster(std::size_t members, std::uint32_t humans, std::uint32_t local, bool host)
{
    LinkupFleetRoster r;
    for (std::size_t i = 0; i < members; ++i) {
        r.members.push_back({static_cast<std::uint32_t>(i % 10), 2, false});
        // Reverses the actors: five members give {4, 3, 2, 1, 0}, which puts actor 4 on slot 0.
        r.grid.push_back(static_cast<std::uint8_t>(members - 1 - i));
    }
    r.humans = humans;
    r.local_actor = local;
    r.host = host;
    return r;
}

struct FleetFixture : test_oval::OvalFixture {
    LinkupFleet make(LinkupFleetRoster r)
    {
        return LinkupFleet(&surface, sgrid, points, setup, 1, &random, std::move(r), &damage, &roughness,
                           &barriers, false);
    }

    std::array<scene::SgridRecord, 32> sgrid = oval_sgrid();
    QualifyingSetup setup = driver_setup();
    SourceRandom random{21};
};

} // namespace varn::simulation::test_linkup
