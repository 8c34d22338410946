#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace varn::frontend {

// One row of a menu page.
struct MenuRow {
    std::string label;   // option rows carry their value inside the label
    std::string help;    // the line shown while the row is selected
    std::int32_t id = 0; // the row's icon, 0 for none
    bool option = false; // arrows are drawn beside the row
    bool left_arrow = true;
    bool right_arrow = true;
    std::string value; // drawn beside the label (the aspect ratio of a resolution)

    bool operator==(MenuRow const&) const = default;
};

// A free item of a page (the Linkup page's roster lines).
struct MenuItem {
    std::string name; // the player's name
    std::string car;  // the chosen car's name, empty until ready
    std::string ok;   // the "OK" mark, empty until ready
    bool ready = false;
    std::string tags; // host and local-player tags, "/" between them

    bool operator==(MenuItem const&) const = default;
};

// One menu screen as the presentation draws it; a plain value rebuilt from the controller.
struct MenuPage {
    std::string title;
    std::vector<MenuRow> rows;
    std::string status;     // one line of state under the rows
    bool text_rows = false; // drawn as a list of text rows instead of icon rows
    bool item_rows = false; // drawn from `items`
    std::vector<MenuItem> items;
    std::string footer;
    std::vector<std::string> lines;

    // Appends a row with these texts and icon: no option, both arrows lit, no value.
    void add_row(std::string label, std::string help, std::int32_t id);

    bool operator==(MenuPage const&) const = default;
};

} // namespace varn::frontend
