#include "input/input_devices.hpp"
#include "tests/support/virtual_device.hpp"

#include <cstdlib>
#include <gtest/gtest.h>

namespace varn {
namespace {

// tools/test runs the suite under a session bus, as a desktop has; a server or a CI runner may have
// none, and SDL's try to reach it leaves the bus library's buffer at exit. This program's leak check
// then holds only with the suppression of that buffer (tests/lsan.supp), which these tests alone
// would otherwise never need.
TEST(InputDevicesWithoutSessionBus, StartAndQuitUnderTheLeakCheck)
{
    ASSERT_EQ(unsetenv("DBUS_SESSION_BUS_ADDRESS"), 0);
    test::SdlInput sdl;
    ASSERT_TRUE(sdl.ok());
    InputDevices devices(InputProfile{});
    EXPECT_FALSE(devices.device_list().empty());
}

} // namespace
} // namespace varn
