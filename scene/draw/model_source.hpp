#pragma once

#include "data/model_container.hpp"

namespace varn::scene {

// What a drawable scene model is built from: a whole copy of a model container.
using ModelSource = ModelContainer;

} // namespace varn::scene
