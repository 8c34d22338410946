#pragma once

namespace varn::frontend {

// Row geometry of the 640x480 menu frame.
int icon_menu_row_y(int rows, int row) noexcept;
int option_row_y(int row) noexcept;

} // namespace varn::frontend
