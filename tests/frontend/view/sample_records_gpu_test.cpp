// The two records screens painted from the sample data in every language: no text drawn over
// another, the table inside the menu panel and the championship file error line in the strip
// under it, in the upgraded look (the painters' glyph quads) and in the game's own (the canvas).
// The front end is laid out on its 640x480 canvas at every window size, so one canvas serves
// 640x480 and 1280x720 alike.
#include "frontend/model/controller.hpp"
#include "frontend/model/default_records.hpp"
#include "frontend/view/frontend_frame.hpp"
#include "frontend/view/frontend_resources.hpp"
#include "frontend/view/frontend_resources_impl.hpp"
#include "input/control_bits.hpp"
#include "race/championship_records.hpp"
#include "tests/gpu/window_fixture.hpp"
#include "tests/support/build_tree.hpp"
#include "tests/support/sample_root.hpp"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varn::frontend {
namespace {

constexpr int row_colour = 144;
constexpr int code_colour = 97;
constexpr int error_colour = 40;
constexpr int shadow_colour = 1;

struct TextBox {
    int left, top, right, bottom; // right and bottom exclusive
    bool meets(TextBox const& o) const
    {
        return left < o.right && o.left < right && top < o.bottom && o.top < bottom;
    }
    bool within(TextBox const& o) const
    {
        return left >= o.left && top >= o.top && right <= o.right && bottom <= o.bottom;
    }
};

struct Page {
    Screen screen;
    std::uint64_t selection;
};

// The records screens of the sample data; each_page runs a check on every page in every
// language once the page is painted in the look of `detail`.
class SampleRecords : public gpu::test::WindowRenderer {
  protected:
    void SetUp() override
    {
        WindowRenderer::SetUp();
        ASSERT_TRUE(std::filesystem::is_directory(varn::test::sample_data_root()));
        store_.emplace(varn::test::sample_data_root(), std::filesystem::path());
        resources_ = std::make_unique<FrontendResources>(*store_, renderer(), 0,
                                                         varn::test::runtime_dir() / "assets/ui");
        resources_->load();
    }
    void TearDown() override
    {
        resources_.reset();
        WindowRenderer::TearDown();
    }

    void each_page(unsigned detail, std::function<void(Page)> const& check)
    {
        for (std::uint32_t language = 0; language < 5; ++language) {
            for (Page const page : {Page{Screen::time_trial_records, 0}, Page{Screen::time_trial_records, 1},
                                    Page{Screen::championship_records, 0}}) {
                SCOPED_TRACE(std::string(screen_name(page.screen)) + " page " +
                             std::to_string(page.selection) + " language " + std::to_string(language));
                Controller c = controller_on(language, page, detail);
                // Two frames: the roll into the page, then the page painted.
                for (int k = 0; k < 2; ++k) {
                    gpu::Frame frame;
                    compose_frontend_frame(frame, *resources_, c);
                    c.loop().update(InputSnapshot{}, FrameTime{500'000'000});
                }
                ASSERT_FALSE(resources_->impl().roll.active);
                check(page);
            }
        }
    }

    // A controller in `language` on the page, holding the longest record texts the game makes:
    // ten-letter record codes under the lap times and eleven-letter driver names; and the default
    // championship rows shown after a damaged records file, with its file error line.
    Controller controller_on(std::uint32_t language, Page page, unsigned detail) const
    {
        Controller c;
        c.loop().set_default_player_names(resources_->default_names());
        Preferences preferences;
        preferences.graphics_detail = detail;
        c.saves().set_preferences(preferences, {});
        c.probe().enter_screen(Screen::language, language);
        InputSnapshot confirm;
        confirm.pressed = control_confirm;
        c.loop().update(confirm, FrameTime{0});
        EXPECT_EQ(c.view().language(), language);
        TrackRecords records = default_time_trial_records();
        for (TrackRecord& record : records) {
            record.code = "ABCDEFGHIJ";
            record.driver = "MMMMMMMMMMM";
        }
        c.saves().set_time_trial_records(records, std::nullopt);
        race::ChampionshipRecords rows = race::default_championship_records();
        for (race::ChampionshipRecord& row : rows) {
            row.driver = "MMMMMMMMMMM";
        }
        c.saves().set_championship_records(rows, "Championship high scores could not be loaded.");
        c.probe().enter_screen(page.screen, page.selection);
        return c;
    }

    TextBox panel() const
    {
        PanelRect const& p = resources_->impl().texts.menu_labels.panel_rect;
        return {p.x, p.y, p.x + p.width, p.y + p.height};
    }

    std::optional<AssetStore> store_;
    std::unique_ptr<FrontendResources> resources_;
};

// A glyph quad of the upgraded look, with the row of the line it shadows when it is a shadow:
// the same glyph drawn again one or two pixels up and to the left.
struct DrawnGlyph {
    GlyphQuad quad;
    std::optional<int> shadowed_line;

    TextBox box() const { return {quad.x, quad.y, quad.x + quad.glyph->width, quad.y + quad.glyph->height}; }
    int line() const { return shadowed_line.value_or(quad.y); }
    std::string name() const
    {
        return std::string(shadowed_line ? "shadow of " : "") + static_cast<char>(quad.glyph->code) + " at " +
               std::to_string(quad.x) + ", " + std::to_string(quad.y);
    }
};

std::vector<DrawnGlyph> drawn_glyphs(std::vector<OverlayEntry> const& overlays)
{
    std::vector<GlyphQuad> quads;
    for (OverlayEntry const& entry : overlays) {
        if (GlyphQuad const* g = std::get_if<GlyphQuad>(&entry)) {
            quads.push_back(*g);
        }
    }
    std::vector<DrawnGlyph> glyphs;
    for (GlyphQuad const& q : quads) {
        DrawnGlyph g{q, std::nullopt};
        for (GlyphQuad const& other : quads) {
            int const d = q.x - other.x;
            if (other.glyph == q.glyph && d == q.y - other.y && (d == 1 || d == 2)) {
                g.shadowed_line = other.y;
            }
        }
        glyphs.push_back(g);
    }
    return glyphs;
}

// Whether two glyphs may overlap: a shadow may run under the letters of its own line.
bool may_meet(DrawnGlyph const& a, DrawnGlyph const& b)
{
    return (a.shadowed_line || b.shadowed_line) && a.quad.font == b.quad.font && a.line() == b.line();
}

// Upgraded look: no glyph meets a glyph of another text; all but the title's (font 3, in the
// title strip above) and the championship file error line's (font 2, in the strip below) lie
// inside the panel.
TEST_F(SampleRecords, UpgradedTextKeepsApartInsideThePanel)
{
    FrontendResources::Impl const& r = resources_->impl();
    TextBox const below{0, panel().bottom, canvas_width, canvas_height};
    each_page(4, [&](Page page) {
        std::vector<DrawnGlyph> const glyphs = drawn_glyphs(r.drawing.overlays);
        ASSERT_GT(glyphs.size(), 100u);
        std::vector<std::string> faults;
        int error_line = 0;
        for (std::size_t i = 0; i < glyphs.size(); ++i) {
            DrawnGlyph const& a = glyphs[i];
            if (a.quad.font == &r.drawing.fonts[2] && a.box().within(below)) {
                ++error_line;
            } else if (a.quad.font != &r.drawing.fonts[3] && !a.box().within(panel())) {
                faults.push_back(a.name() + " outside the panel");
            }
            for (std::size_t j = i + 1; j < glyphs.size(); ++j) {
                DrawnGlyph const& b = glyphs[j];
                if (a.box().meets(b.box()) && !may_meet(a, b)) {
                    faults.push_back(a.name() + " meets " + b.name());
                }
            }
        }
        EXPECT_EQ(error_line > 0, page.screen == Screen::championship_records) << "file error line glyphs";
        EXPECT_TRUE(faults.empty()) << faults.size() << " faults, the first: "
                                    << (faults.empty() ? std::string() : faults.front());
    });
}

// The game's look: no pixel row holds both a record code and a lap time, nor both a championship
// row and the file error line; under the panel nothing is drawn but the error line and its shadow.
TEST_F(SampleRecords, CanvasTextKeepsApartInsideThePanel)
{
    FrontendResources::Impl const& r = resources_->impl();
    auto drawn = [&r](int x, int y) {
        return r.drawing.drawn_mask[static_cast<std::size_t>(y * canvas_width + x)] != 0
                   ? surface_index(r.drawing.indexed_canvas.get(), x, y)
                   : -1;
    };
    // Pixel rows in which columns left..right hold both colours (one colour twice: the rows holding it).
    auto shared_rows = [&drawn](int left, int right, int top, int bottom, int a, int b) {
        int shared = 0;
        for (int y = top; y < bottom; ++y) {
            bool has_a = false;
            bool has_b = false;
            for (int x = left; x < right; ++x) {
                has_a = has_a || drawn(x, y) == a;
                has_b = has_b || drawn(x, y) == b;
            }
            shared += has_a && has_b ? 1 : 0;
        }
        return shared;
    };
    each_page(3, [&](Page page) {
        bool const championship = page.screen == Screen::championship_records;
        if (championship) {
            // Rows 1..8 in their colour, left of the award badges; the leader's colour cycles.
            EXPECT_EQ(shared_rows(63, 513, 0, canvas_height, row_colour, error_colour), 0)
                << "pixel rows of a championship row and the file error line";
        } else {
            EXPECT_GT(shared_rows(188, 333, panel().top, panel().bottom, code_colour, code_colour), 0);
            EXPECT_EQ(shared_rows(188, 333, panel().top, panel().bottom, row_colour, code_colour), 0)
                << "pixel rows of a record code and a lap time";
        }
        int error_line = 0;
        int stray = 0;
        for (int y = panel().bottom; y < canvas_height; ++y) {
            for (int x = 0; x < canvas_width; ++x) {
                int const v = drawn(x, y);
                error_line += v == error_colour ? 1 : 0;
                stray += v >= 0 && v != error_colour && v != shadow_colour ? 1 : 0;
            }
        }
        EXPECT_EQ(error_line > 0, championship) << "file error line pixels under the panel";
        EXPECT_EQ(stray, 0) << "other pixels drawn under the panel";
    });
}

} // namespace
} // namespace varn::frontend
