/*
 * Paints the track and car selection screens onto the canvas held by the resources. Each painter
 * clears the canvas, picks the label texts of the current language, draws artwork and lines from
 * the controller's state, and uploads the canvas as its last step, so an exception on the way
 * means nothing is uploaded. The track painter also keeps the cached 3D preview in step with the
 * selected track, but does not draw it. The label texts are plain lists, so the index constants
 * must match their order.
 */
#include "frontend/view/selection_painters.hpp"

#include "frontend/model/extras_state.hpp"
#include "frontend/model/lap_time.hpp"
#include "frontend/view/frontend_resources_impl.hpp"
#include "frontend/view/menu_artwork.hpp"
#include "frontend/view/painter_support.hpp"
#include "frontend/view/track_preview.hpp"
#include "simulation/car_roster.hpp"

#include <algorithm>
#include <stdexcept>

namespace varn::frontend {
namespace {

constexpr int text_colour = 97;

// The selection labels' texts by index.
namespace track_text {
// The last index starts a run: weather 0..5 reads texts 11..16.
constexpr std::size_t title = 0, location = 1, length = 2, unit = 3, open_help = 4, locked_help = 5, time = 6,
                      by = 7, in_car = 8, weather = 9, weather_2_alternative = 10, weather_names = 11;
}
namespace car_text {
// The last index starts a run: drive types 0..2 read texts 13..15.
constexpr std::size_t title = 0, available_help = 1, unavailable_help = 2, placeholder = 3, manual = 4,
                      automatic = 5, drive = 6, valves = 7, power = 8, revolutions = 9, drive_names = 13;
}

// The preview is rebuilt only when the selected track changes.
void prepare_preview(FrontendResources::Impl& r, std::uint32_t track)
{
    if (r.pictures.track_preview && r.pictures.preview_track == track) {
        return;
    }
    // The old preview and its number go before the new one is built. If building throws, neither
    // is left, so the next call tries again instead of showing the wrong track.
    r.pictures.track_preview.reset();
    r.pictures.preview_track.reset();
    r.pictures.track_preview = make_track_preview(r.assets, r.renderer, track);
    // Recorded only once the preview exists, since the test above trusts this number.
    r.pictures.preview_track = track;
}

void text(Canvas& canvas, Font const& font, std::string_view line, int x, int y, bool shadow)
{
    canvas.draw_text(font, line, x, y, text_colour, 0, shadow, 2);
}

} // namespace

std::string track_length_text(TrackInfo const& track, std::uint32_t language)
{
    if (language > 4) {
        throw std::runtime_error("Original track language must be within 0..4");
    }
    // Integer division drops the rest. A hundredth of a mile is about 16 m and a hundredth of a
    // kilometre exactly 10 m, so 5000 m gives 312, printed "3.12", in language 0 and 500, printed
    // "5.00", in the others.
    std::uint32_t const hundredths = language == 0 ? track.length_m / 16 : track.length_m / 10;
    std::uint32_t const fraction = hundredths % 100;
    // The fraction needs its leading zero: 405 hundredths must read "4.05", not "4.5".
    return std::to_string(hundredths / 100) + "." + (fraction < 10 ? "0" : "") + std::to_string(fraction);
}

std::uint32_t garage_variant(std::uint32_t car, bool car_8_open, bool car_9_open)
{
    if (!simulation::is_car(car)) {
        throw std::runtime_error("Garage car ID is outside the original roster");
    }
    // Cars 0..6 share picture 1 whatever is open; the two flags matter only from car 7 on.
    if (car < 7) {
        return 1;
    }
    // The flags act as two bits above 1: neither open gives 1, only car 8 gives 2, only car 9
    // gives 3, both give 4.
    return 1 + (car_8_open ? 1u : 0u) + (car_9_open ? 2u : 0u);
}

void paint_track_selection(FrontendResources::Impl& r, ControllerView const& controller)
{
    std::uint32_t const t = controller.track();
    prepare_preview(r, t);

    Canvas& canvas = r.canvas;
    canvas.clear();
    std::uint32_t const language = painter_language(controller);
    if (t > 9) {
        throw std::out_of_range("Track selection requires track 0..9");
    }
    auto const& texts = r.texts.track_selection_labels.texts[language];
    TrackInfo const& track = r.texts.track_selection_labels.tracks[t];
    Font const& font = r.drawing.fonts[2];

    canvas.fit_text(texts[track_text::title], 3, 3, 33, 591, 24, -1, true, false);
    canvas.fit_text(track.name, 0, 0, 33, 591, 78, text_colour, true, true);

    text(canvas, font, texts[track_text::location] + ": " + track.location, 73, 345, true);
    text(canvas, font,
         texts[track_text::length] + ": " + track_length_text(track, language) + " " +
             texts[track_text::unit],
         73, 365, true);
    std::uint32_t const race_weather = controller.race_setup().weather;
    // A race weather of 0 means no choice was made, so the track's own default is named.
    std::uint32_t const weather = race_weather != 0 ? race_weather : track.default_weather;
    std::string weather_name;
    // The alternative name for weather 2 applies only when it comes from the default of track 0 or
    // 8. If the race setup itself asks for 2, the ordinary name at index 13 is used, even on those
    // tracks.
    if (race_weather == 0 && weather == 2 && (t == 0 || t == 8)) {
        weather_name = texts[track_text::weather_2_alternative];
    } else {
        // This also covers a default weather taken from the track table, before it becomes an
        // index.
        if (weather > 5) {
            throw std::out_of_range("Track selection weather must be 0..5");
        }
        weather_name = texts[track_text::weather_names + weather];
    }
    text(canvas, font, texts[track_text::weather] + " : " + weather_name, 73, 384, true);

    TrackRecord const& record = shown_time_trial_records(r.texts.default_records, controller).at(t);
    // The right column is placed by sample lines, not by the record shown, so it does not shift as
    // the player browses tracks. The wider sample ends at x 579: widths of 120 and 90 put the
    // column at 459. The car line starts at the same x but is not measured.
    int const by_width = font.text_width(texts[track_text::by] + " WWWWWWWWW", 0, 0);
    int const time_width = font.text_width(texts[track_text::time] + ": 0:00.00", 0, 0);
    int const x = 579 - std::max(by_width, time_width);
    text(canvas, font, texts[track_text::time] + ": " + format_lap_time(record.time_ms), x, 345, true);
    text(canvas, font, texts[track_text::by] + " " + record.driver, x, 365, true);
    text(canvas, font,
         texts[track_text::in_car] + " " + r.texts.car_selection_labels.cars.at(record.car).name, x, 384,
         true);

    // The arrows stop at the ends of the list: track 0 has no left one and track 9 no right one.
    // The right arrow is still drawn at the highest track reached, with its first flag false.
    if (t > 0) {
        draw_menu_arrow(r, "left", 125, 189, true, false);
    }
    if (t < 9) {
        draw_menu_arrow(r, "right", 474, 189, t < controller.highest_track(), false);
    }
    std::string const& help =
        texts[controller.track_available() ? track_text::open_help : track_text::locked_help];
    canvas.fit_text(help, 2, 2, 33, 591, 440, 40, true, false);
    canvas.upload(r.frame.canvas_texture.get(), r.frame.snapshot_texture.get(), false, false);
}

void paint_car_selection(FrontendResources::Impl& r, ControllerView const& controller)
{
    std::uint64_t const player = controller.selection_player();
    std::uint32_t const c = controller.selected_car(player);
    RaceSetup const& setup = controller.race_setup();
    // The extras are first adapted to the race mode, so the garage picture follows what counts as
    // open in this mode.
    ExtrasState const extras = extras_for_race_mode(controller.extras(), setup.mode);
    std::uint32_t const garage = garage_variant(c, extras.car_available(8), extras.car_available(9));

    Canvas& canvas = r.canvas;
    canvas.clear();
    // The artwork goes on straight after the clear, because the texts and icons that follow belong
    // on top of it.
    draw_garage_artwork(r, garage, c);
    std::uint32_t const language = painter_language(controller);
    auto const& texts = r.texts.car_selection_labels.texts[language];
    CarInfo const& car = r.texts.car_selection_labels.cars.at(c);
    bool const available = controller.car_available();

    std::string title = texts[car_text::title];
    if (setup.players == 2) {
        // Players count from 0 inside and from 1 on screen, so player 0 is shown as P1.
        title += " - P" + std::to_string(player + 1);
    }
    canvas.fit_text(title, 3, 3, 41, 599, 24, -1, true, false);

    Font const& font = r.drawing.fonts[2];
    std::string const& unknown = texts[car_text::placeholder];
    // Checked even when the car is unavailable and its drive type stays hidden.
    if (car.drive > 2) {
        throw std::out_of_range("Car drive type must be 0..2");
    }
    text(canvas, font, available ? car.name : unknown, 48, 155, false);
    text(canvas, font,
         texts[car_text::drive] + ": " + (available ? texts[car_text::drive_names + car.drive] : unknown), 48,
         170, false);
    text(canvas, font, texts[car_text::valves] + ": " + (available ? std::to_string(car.valves) : unknown),
         48, 185, false);
    std::string power = unknown;
    if (available) {
        power = car.bhp_text;
        // An engine speed of 0 leaves the power text alone, without unit or speed.
        if (car.rpm != 0) {
            power += " " + texts[car_text::power] + ", " + std::to_string(car.rpm) + " " +
                     texts[car_text::revolutions];
        }
    }
    text(canvas, font, power, 48, 200, false);
    // An unavailable car shows the placeholder for its name and figures, and once more on a line
    // of its own below them.
    if (!available) {
        text(canvas, font, unknown, 48, 215, false);
    }
    text(canvas, r.drawing.fonts[0],
         texts[controller.manual_transmission(player) ? car_text::manual : car_text::automatic], 48, 384,
         false);
    draw_menu_icon(r, 23, 468, 351, false, !available);
    if (c > 0) {
        draw_menu_arrow(r, "left", 442, 366, true, true);
    }
    if (c < 9) {
        draw_menu_arrow(r, "right", 559, 366, true, true);
    }
    draw_menu_arrow(r, "up", 499, 325, true, true);

    // A championship error replaces the usual help line, but only in championship mode. The
    // error's own text is not printed; it only selects the fixed file error label and its
    // different colour.
    bool const championship_failure =
        setup.mode == race::RaceMode::championship && !controller.championship_error().empty();
    std::string const& help = championship_failure
                                  ? r.texts.menu_labels.championship[language][championship_text::file_error]
                                  : texts[available ? car_text::available_help : car_text::unavailable_help];
    canvas.fit_text(help, 2, 2, 41, 599, 440, championship_failure ? 97 : 40, true, false);
    canvas.upload(r.frame.canvas_texture.get(), r.frame.snapshot_texture.get(), false, false);
}

} // namespace varn::frontend
