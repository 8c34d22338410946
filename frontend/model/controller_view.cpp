/*
 * Applies the view's current race mode to its Extras settings.
 */
#include "frontend/model/controller_view.hpp"

namespace varn::frontend {

ExtrasState effective_extras(ControllerView const& view)
{
    return extras_for_race_mode(view.extras(), view.race_setup().mode);
}

} // namespace varn::frontend
