// The dashboard archives of the sample data: one synthetic cockpit for every car that has one.
#include "tests/support/cockpit_writer.hpp"
#include "tests/support/sample_data.hpp"

#include <string>

VARN_SAMPLE_DATA(cockpits)
{
    char const* const archives[] = {"honddasx", "audidasx", "vectdasx", "volvdasx", "forddasx",
                                    "nissdasx", "p406dasx", "rendasx",  "flexdasx"};
    std::uint32_t mark = 0;
    for (char const* name : archives) {
        varn::test::write_bytes(root / "data" / (std::string(name) + ".bfp"),
                                varn::test::write_cockpit_archive(mark++));
    }
}
