/*
 * Computes row positions: icon rows are 54 high with gaps of 14, the stack centred on y 239;
 * option rows step 38 down from 88.
 */
#include "frontend/model/menu_rows.hpp"

namespace varn::frontend {

int icon_menu_row_y(int rows, int row) noexcept
{
    return 239 + 68 * row - ((68 * rows - 14) >> 1);
}

int option_row_y(int row) noexcept
{
    return 88 + 38 * row;
}

} // namespace varn::frontend
