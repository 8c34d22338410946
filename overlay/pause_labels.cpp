/*
 * Loads the pause menu's words for one language and arranges them into the page the menu currently
 * shows. The labels are read once, while the page text is rebuilt from the menu's state on each
 * call, so volumes and switches appear as they stand. Items must keep the order and number that
 * PauseMenu uses for its selection.
 */
#include "overlay/pause_labels.hpp"

#include "text/game_text.hpp"

#include <stdexcept>

namespace varn::race {

PauseLabels::PauseLabels(AssetStore const& assets, unsigned language)
{
    if (language > 4) {
        throw std::runtime_error("Pause view requires original language0..4");
    }
    auto const entries = frontend::read_game_text(assets, language, frontend::pause_text);
    std::size_t index = 0;
    // The order of this entry list gives each label index its meaning in pause_page_text.
    for (std::uint32_t const entry : frontend::game_text_detail::pause_entries) {
        labels[index++] = entries.at(entry);
    }
}

std::string format_pause_volume(std::string const& text, unsigned value)
{
    std::size_t at = text.find("%d");
    // Only the text after the placeholder is searched, so "%d%" throws, while an earlier lone
    // percent sign is copied through.
    if (at == std::string::npos || text.find('%', at + 2) != std::string::npos) {
        throw std::runtime_error("Invalid original pause volume format");
    }
    return text.substr(0, at) + std::to_string(value) + text.substr(at + 2);
}

PausePage pause_page_text(PauseLabels const& pause, PauseMenu const& menu)
{
    auto const& label = pause.labels;
    PausePage page;
    switch (menu.page()) {
    case PauseMenuPage::main: {
        page.title = label[0];
        page.items = {label[1], label[2]};
        // This item sits third, which moves the leaving item from index 2 to 3, just as
        // handle_input expects.
        if (menu.end_qualifying_allowed()) {
            page.items.push_back(label[3]);
        }
        RaceMode const context = menu.context();
        page.items.push_back(context == RaceMode::championship ? label[5]
                             : context == RaceMode::time_trial ? label[4]
                                                               : label[6]);
        break;
    }
    case PauseMenuPage::sound: {
        audio::Settings const& settings = menu.audio_settings();
        page.title = label[2];
        // Effects at 0 show a fixed label instead of a number; music at 0 still shows its number.
        page.items.push_back(
            settings.effects_volume != 0 ? format_pause_volume(label[7], settings.effects_volume) : label[8]);
        page.items.push_back(format_pause_volume(label[9], settings.music_volume));
        page.items.push_back(settings.game_music ? label[15] : label[10]);
        page.items.push_back(label[11]);
        break;
    }
    // The three question pages share their two answers and differ only in the title.
    default:
        page.title = menu.page() == PauseMenuPage::leave_championship ? label[17]
                     : menu.page() == PauseMenuPage::leave_time_trial ? label[16]
                                                                      : label[14];
        page.items = {label[12], label[13]};
        break;
    }
    return page;
}

} // namespace varn::race
