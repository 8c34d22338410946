#include "app/application.hpp"

#include "app/application_paths.hpp"
#include "app/options.hpp"
#include "app/preferences_file.hpp"

#include <filesystem>

namespace varn {

void application(Options const& options)
{
    auto const resources_root = application_resources_root();
    auto bundled_candidate = resources_root / "original-data";
    if (!std::filesystem::is_directory(bundled_candidate)) {
        bundled_candidate.clear();
    }
    ApplicationPaths const paths = resolve_paths(options, bundled_candidate);
    Preferences const effective = apply_options(load_preferences(paths.preferences_file), options);
    if (options.save_settings) {
        save_preferences(paths.preferences_file, effective);
    }
}

} // namespace varn
