#pragma once

// The props' records, written directly so that a test can set up a strike on a chosen one.

#include "simulation/prop_contacts.hpp"

#include <cstddef>

namespace varn::simulation {

struct PropContactsProbe {
    static ConeProp& cone(PropContacts& props, std::size_t index) { return props.cone(index); }
    static PostProp& post(PropContacts& props, std::size_t index) { return props.post(index); }
    static SignProp& sign(PropContacts& props, std::size_t index) { return props.sign(index); }
};

} // namespace varn::simulation
