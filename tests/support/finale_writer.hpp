#pragma once

#include "tests/support/byte_writer.hpp"

#include <cstdint>
#include <string>
#include <string_view>

// The championship finale's own archive, written by our container writer.
namespace varn::test {

// A box vehicle `length` long, `width` wide and `height` high (units), its body node (id 300) and
// four wheel nodes (ids 1..4), painted with one opaque colour index of a small palette.
Bytes finale_vehicle_model(double length, double width, double height, std::uint8_t colour);

// A short credit text of three pages ("THE CREW" ... "END").
std::string finale_credit_text();

// "data/champfin.bfp": pace car, transporter, eight team cars, then the credit text (member 10).
Bytes write_champfin(std::string_view credits = finale_credit_text());

// A horizon archive for track 1 ("data/silvhor.bfp"): a static landmark and no moving actors, a
// rotorcraft and one sky per horizon variant, all untextured boxes.
Bytes write_finale_horizon();

} // namespace varn::test
