/*
 * Builds a row from its three texts and icon and appends it, moving the strings instead of copying
 * them.
 */
#include "frontend/model/menu_page.hpp"

#include <utility>

namespace varn::frontend {

void MenuPage::add_row(std::string label, std::string help, std::int32_t id)
{
    MenuRow row;
    row.label = std::move(label);
    row.help = std::move(help);
    row.id = id;
    rows.push_back(std::move(row));
}

} // namespace varn::frontend
