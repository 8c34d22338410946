// The image archive of the sample data ("data/image640.bfp"): effect sprites, scene images and the
// sun's flare images, all written by our own image writer.
#include "tests/support/effect_image_writer.hpp"
#include "tests/support/sample_data.hpp"

VARN_SAMPLE_DATA(effect_images)
{
    varn::test::write_bytes(root / "data/image640.bfp", varn::test::write_image640());
}
