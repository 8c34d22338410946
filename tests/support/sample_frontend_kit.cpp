// The front-end kit of the sample data: "data/frontend.bfp", "data/cscreens.bfp",
// "data/liltrax.bfp" and the front-end UI artwork, so that the program shows real menus.
#include "tests/support/frontend_kit_writer.hpp"
#include "tests/support/sample_data.hpp"

VARN_SAMPLE_DATA(frontend_kit)
{
    using namespace varn::test;
    write_bytes(root / "data" / "frontend.bfp", write_frontend_bfp());
    write_bytes(root / "data" / "cscreens.bfp", write_cscreens_bfp());
    write_bytes(root / "data" / "liltrax.bfp", write_liltrax_bfp());
    write_frontend_artwork(root.parent_path() / "ui");
}
