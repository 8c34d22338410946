/*
 * Stands in for the Linkup screen so that controller tests need no network session. A test sets
 * the public fields to choose the answers, and the controller's calls leave their traces in
 * others, such as resets_, waiting_ and error_.
 */
#pragma once

#include "frontend/model/linkup_screen.hpp"

namespace varn::test {
}

namespace varn::frontend::test {

// The shared test kit answers through this namespace too: a file batched after this header still
// finds `test::error_text` and the writers.
using namespace varn::test;

// A Linkup screen that reports what the test sets and records what the controller asks.
class FakeLinkupScreen : public LinkupScreen {
  public:
    void reset() override { ++resets_; }
    // hosting_ decides both the kind of request and the form of the endpoint: a host gives just a
    // port, a joining player an address with a port. The name, car and gearbox choice are passed
    // on unchanged.
    LinkupRequest confirm_entry(std::string player_name, std::uint8_t car, bool manual) override
    {
        LinkupRequest request;
        request.kind = hosting_ ? LinkupRequestKind::host : LinkupRequestKind::join;
        request.endpoint = hosting_ ? "27015" : "10.0.0.2:27015";
        request.player_name = std::move(player_name);
        request.car = car;
        request.manual = manual;
        return request;
    }
    void enter_waiting_room() override { waiting_ = true; }
    void back_to_entry() override { waiting_ = false; }
    void show_error(std::string text) override { error_ = std::move(text); }
    bool hosting() const override { return hosting_; }
    std::uint64_t selection() const override { return selection_; }
    bool editing_text(network::SessionState const&) const override { return editing_; }
    bool item_enabled(std::uint64_t row, network::SessionState const&) const override { return row != 9; }
    LinkupInputResult handle_input(InputSnapshot const& input, network::SessionState const&) override
    {
        // next_ serves one call and is then cleared. If it holds a request or a change of screen
        // it is returned as it is, so it takes priority over the key check below.
        LinkupInputResult result = next_;
        next_ = {};
        if (result.request || result.to_name_entry || result.change_race || result.to_race_menu) {
            return result;
        }
        if ((input.pressed & 0x10) != 0) {
            result.to_name_entry = true;
            result.play_sound = true;
            result.sound = 2;
        }
        return result;
    }
    MenuPage build_page(std::uint32_t language, network::SessionState const&,
                        LinkupTexts const& texts) const override
    {
        MenuPage page;
        // Puts the language number in the title, so a test can tell which language the controller
        // passed.
        page.title = texts.texts[0] + " " + std::to_string(language);
        return page;
    }

    bool hosting_ = false;
    bool editing_ = false;
    bool waiting_ = false;
    int resets_ = 0;
    std::uint64_t selection_ = 0;
    std::string error_;
    LinkupInputResult next_;
};

} // namespace varn::frontend::test
