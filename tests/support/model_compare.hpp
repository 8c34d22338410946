#pragma once

#include "data/model_container.hpp"

#include <gtest/gtest.h>

namespace varn::test {

// Success when both containers hold the same values field by field (floats compared exactly);
// otherwise names the first difference, e.g. "meshes[1].faces[3].color".
::testing::AssertionResult same_model(ModelContainer const& actual, ModelContainer const& expected);

} // namespace varn::test
