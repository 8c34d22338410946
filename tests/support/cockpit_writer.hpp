#pragma once

#include "tests/support/byte_writer.hpp"

#include <cstdint>
#include <vector>

namespace varn::test {

// The five role models of a synthetic dashboard archive, in role order (left hand, right hand,
// dashboard, wiper, steering wheel): each one node holding one untextured quad in its own colour,
// the dashboard's mesh named "DASHBOARD". `mark` goes into every node's id flags, so archives of
// different cars differ.
std::vector<Bytes> cockpit_role_models(std::uint32_t mark = 0);

// The dashboard archive made of cockpit_role_models.
Bytes write_cockpit_archive(std::uint32_t mark = 0);

} // namespace varn::test
