// The championship finale's data in the sample game data: its archive (vehicles, team cars and
// credits) and track 1's horizon. Track 1's keep and free archives are the sample track's.
#include "tests/support/finale_writer.hpp"
#include "tests/support/sample_data.hpp"

VARN_SAMPLE_DATA(finale)
{
    varn::test::write_bytes(root / "data/champfin.bfp", varn::test::write_champfin());
    varn::test::write_bytes(root / "data/silvhor.bfp", varn::test::write_finale_horizon());
}
