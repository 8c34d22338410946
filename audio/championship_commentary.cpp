/*
 * Picks the commentator's lines for a championship stage and speaks them in turn on a single
 * voice. play_stage() stops the old line, has championship_commentary_lines() turn stage, state
 * and random draws into speech paths, and queues them. update() then has to be called again and
 * again, since each call starts at most one line, and only after the last has ended. The draws
 * come from the caller's random stream, so changing their number or order also changes what later
 * users of that stream get.
 */
#include "audio/championship_commentary.hpp"

#include "audio/sample_asset.hpp"
#include "audio/service.hpp"
#include "data/asset_store.hpp"
#include "data/source_random.hpp"
#include "data/utf8_path.hpp"
#include "race/championship_state.hpp"
#include "race/race_results.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <stdexcept>

namespace varn::audio {
namespace {

// Indexed by language 0 to 4. The names stay lower case because resolve_commentary_language()
// compares them with lowered directory names.
constexpr std::array<std::string_view, 5> language_folders{"english", "french", "german", "italian",
                                                           "spanish"};

// Two letters per team (actor / 2) and per driver (actor).
constexpr std::array<std::string_view, 8> team_codes{"AB", "CD", "EF", "GH", "IJ", "KL", "MN", "OP"};
// One code for each actor 0 to 15, which is why race_end_line() refuses a winner above 15.
constexpr std::array<std::string_view, 16> driver_codes{"AA", "BB", "CC", "DD", "EE", "FF", "GG", "HH",
                                                        "II", "JJ", "KK", "LL", "MM", "NN", "OO", "PP"};

void check_language(std::uint32_t language)
{
    // Guards the index into language_folders, so the limit has to move with that table.
    if (language > 4) {
        throw std::runtime_error("Championship commentary: unsupported language");
    }
}

std::string lowered(std::string text)
{
    // Changes ASCII letters only and ignores the locale, so the bytes of a multi-byte UTF-8
    // character pass through unchanged.
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

std::string race_end_line(race::ChampionshipState const& state, SourceRandom& random, std::uint32_t language,
                          race::RaceResults const* results)
{
    // The null test comes first because the tests after it read through the pointer. Places count
    // from 0, so 0 is the win and 15 the last place.
    if (results == nullptr || results->local_actor != state.player_actor || results->local_place > 15 ||
        results->rows[0].actor > 15) {
        throw std::runtime_error("Championship commentary: race-finish classification missing");
    }
    std::string_view const team = commentary_team_code(state.player_actor);
    std::string_view const winner = commentary_driver_code(results->rows[0].actor);
    auto path = [&](std::string const& name) { return speech_sample_path(language, "rend", name); };
    if (results->local_place == 0) {
        // One draw serves both sets, five variants for ERN and three for ERF. With v = 7 and
        // player actor 5 (team EF) the names are ERNEF3 after a won race and ERFEF2 otherwise.
        std::uint32_t const v = random.next();
        return state.won_race ? path(speech_sample_name("ERN", team, v % 5 + 1))
                              : path(speech_sample_name("ERF", team, v % 3 + 1));
    }
    // A close finish has its own line and takes no draw. Both cars must have finished, at most 999
    // ms apart: 60000 and 60999 count as close, 60000 and 61000 do not.
    race::RaceResultRow const& first = results->rows[0];
    race::RaceResultRow const& second = results->rows[1];
    // Widened: a finish time near the top of u32 plus the margin must not wrap.
    if (first.finished != 0 && second.finished != 0 && second.finish_ms >= first.finish_ms &&
        std::uint64_t{second.finish_ms} <= std::uint64_t{first.finish_ms} + 999) {
        return path(speech_sample_name("ERE", winner, 1));
    }
    std::uint32_t v = random.next();
    // Remainder 3 is drawn again, so this branch can use several numbers of the stream. Remainders
    // 0 to 2 give the general lines ERC1 to ERC3 and 4 gives the line naming the winner: v = 8 is
    // rejected, v = 9 names the winner.
    while (v % 5 == 3) {
        v = random.next();
    }
    return v % 5 == 4 ? path(speech_sample_name("ERC", winner, 1))
                      : path(speech_sample_name("ERC", v % 5 + 1));
}

std::string standings_line(race::ChampionshipState const& state, SourceRandom& random, std::uint32_t language)
{
    std::array<std::uint32_t, 16> const s = state.standings();
    // Signed 64-bit, so that subtracting the unsigned points cannot wrap.
    std::int64_t const lead = std::int64_t{state.points[s[0]]} - std::int64_t{state.points[s[1]]};
    std::string_view const team = commentary_team_code(state.player_actor);
    // Exactly one draw whichever branch follows; n (1 to 3) and p (1 to 4) both come from it. For
    // example, v = 7 gives n = 2 and p = 4.
    std::uint32_t const v = random.next();
    std::uint32_t const n = v % 3 + 1;
    std::uint32_t const p = v % 4 + 1;
    std::string name;
    // The player leads: more than 25 points ahead takes CTPB, otherwise CTPR, where n = 3 is
    // replaced by the line without a team code, CTPR1.
    if (state.player_actor == s[0]) {
        name = lead > 25 ? speech_sample_name("CTPB", team, n)
               : n == 3  ? speech_sample_name("CTPR", 1)
                         : speech_sample_name("CTPR", team, n);
    } else if (state.player_actor == s[15]) {
        name = speech_sample_name("CTPL", team, n);
    } else if (lead <= 7) {
        // The player is neither first nor last, so the line is about the lead itself: up to 7
        // points takes CTIC, 8 to 19 CTIS, 20 and more CTIB.
        name = speech_sample_name("CTIC", p);
    } else {
        std::string_view const prefix = lead <= 19 ? "CTIS" : "CTIB";
        // Variant 4 stands for the line that names the leading driver, whose own file ends in 1.
        name = p == 4 ? speech_sample_name(prefix, commentary_driver_code(s[0]), 1)
                      : speech_sample_name(prefix, p);
    }
    return speech_sample_path(language, "champ", name);
}

} // namespace

std::string_view commentary_team_code(std::uint32_t actor)
{
    // Two neighbouring actors share a team: 0 and 1 give AB, 14 and 15 give OP, and 16 throws.
    if (actor / 2 >= team_codes.size()) {
        throw std::out_of_range("Championship commentary code index out of range");
    }
    return team_codes[actor / 2];
}

std::string_view commentary_driver_code(std::uint32_t actor)
{
    if (actor >= driver_codes.size()) {
        throw std::out_of_range("Championship commentary code index out of range");
    }
    return driver_codes[actor];
}

std::string speech_sample_name(std::string_view prefix, std::uint32_t variant)
{
    // The empty code adds nothing, so the name is just prefix and digit, such as CTIN4.
    return speech_sample_name(prefix, {}, variant);
}

std::string speech_sample_name(std::string_view prefix, std::string_view code, std::uint32_t variant)
{
    // The variant becomes a single character; above 9 the addition below would leave the digits.
    if (variant > 9) {
        throw std::invalid_argument("Speech sample variant must be within 0..9");
    }
    std::string name{prefix};
    name += code;
    name += static_cast<char>('0' + variant);
    return name;
}

std::string speech_sample_path(std::uint32_t language, std::string_view stage_folder, std::string_view name)
{
    // Has to precede the table lookup below. A finished path looks like
    // speech/pc/english/champ/CTIN4.raw.
    check_language(language);
    std::string path = "speech/pc/";
    path += language_folders[language];
    path += '/';
    path += stage_folder;
    path += '/';
    path += name;
    path += ".raw";
    return path;
}

std::uint32_t resolve_commentary_language(AssetStore const& assets, std::uint32_t language)
{
    check_language(language);
    if (language <= 2) {
        return language;
    }
    std::filesystem::path const dir = assets.find("speech/pc");
    for (auto const& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.is_directory() &&
            lowered(utf8_string(entry.path().filename())) == language_folders[language]) {
            return language;
        }
    }
    return 0;
}

std::string season_end_lines(race::ChampionshipState const& state, SourceRandom& random,
                             std::uint32_t language)
{
    std::string_view const team = commentary_team_code(state.player_actor);
    // Only the champion's line takes a draw, so the two outcomes leave the random stream at
    // different positions.
    if (state.standings()[0] == state.player_actor) {
        std::uint32_t const v = random.next();
        return speech_sample_path(language, "send", speech_sample_name("ES", team, v % 3 + 1));
    }
    return speech_sample_path(language, "gameover", speech_sample_name("GOC", team, 1));
}

std::vector<std::string> championship_commentary_lines(CommentaryStage stage,
                                                       race::ChampionshipState const& state,
                                                       SourceRandom& random, std::uint32_t language,
                                                       race::RaceResults const* results)
{
    // State, language and stage are all checked before the first draw, so a refused call leaves
    // the random stream where it was.
    state.validate();
    check_language(language);
    if (stage > CommentaryStage::bonus_final) {
        throw std::runtime_error("Championship commentary: invalid stage");
    }
    std::string_view const team = commentary_team_code(state.player_actor);
    switch (stage) {
    case CommentaryStage::race_end:
        return {race_end_line(state, random, language, results)};
    case CommentaryStage::intro:
        return {speech_sample_path(language, "fpintro", speech_sample_name("FPI", random.next() % 7 + 1))};
    case CommentaryStage::standings: {
        // This draw must come before the one for the second line; swapping them would change both
        // choices for the same seed.
        std::vector<std::string> lines{
            speech_sample_path(language, "champ", speech_sample_name("CTIN", random.next() % 5 + 1))};
        // After the last race, round 11 and race 1 here, the second line gives the season's result
        // in place of the points gap.
        bool const season_over = state.round == 11 && state.race == 1 &&
                                 (state.phase == race::ChampionshipPhase::race_consumed ||
                                  state.phase == race::ChampionshipPhase::complete);
        lines.push_back(season_over ? season_end_lines(state, random, language)
                                    : standings_line(state, random, language));
        return lines;
    }
    case CommentaryStage::game_over:
        return {
            speech_sample_path(language, "gameover", speech_sample_name("GO", team, random.next() % 4 + 1))};
    case CommentaryStage::season_end:
        return {season_end_lines(state, random, language)};
    default:
        // Only bonus_final gets here, as higher stages were refused above. It has a line in
        // language 0 alone and only for a completed showdown; otherwise the empty list keeps the
        // commentator silent.
        if (state.showdown && state.phase == race::ChampionshipPhase::complete && language == 0) {
            return {speech_sample_path(0, "extras", "FINAL")};
        }
        return {};
    }
}

// Keeps pointers to the service and the asset store, so both must outlive this object; the
// destructor still uses the service.
ChampionshipCommentary::ChampionshipCommentary(Service& service, AssetStore const& assets,
                                               std::uint32_t language)
    : service_(&service), assets_(&assets), speech_language_(resolve_commentary_language(assets, language)),
      requested_language_(language)
{
}

ChampionshipCommentary::~ChampionshipCommentary()
{
    try {
        stop();
    } catch (...) {
        // Stopping a voice of our own pool cannot fail; nothing may escape a destructor.
    }
}

void ChampionshipCommentary::play_stage(CommentaryStage stage, race::ChampionshipState const& state,
                                        SourceRandom& random, race::RaceResults const* results)
{
    // Comes first because it also sets next_line_ back to 0, where the new queue has to begin.
    stop();
    // The bonus final tests for language 0. A request for 3 that fell back to English would pass
    // that test if the resolved language were used here.
    std::uint32_t const language =
        stage == CommentaryStage::bonus_final ? requested_language_ : speech_language_;
    queue_ = championship_commentary_lines(stage, state, random, language, results);
    update();
}

void ChampionshipCommentary::update()
{
    // While switched off the queue is kept untouched, so its lines are still there when update()
    // runs after switching on.
    if (!enabled_ || speaking() || next_line_ >= queue_.size()) {
        return;
    }
    // Forgets the ended voice before the steps below, which may throw or find no file, so
    // speaking() then reports false.
    voice_ = 0;
    line_serial_ = 0;
    // The speech files are the game's own, and its data may lack one: that line is left out,
    // the next one is spoken and the championship goes on.
    std::string const* line = &queue_[next_line_++];
    while (!sample_asset_exists(*assets_, *line)) {
        std::clog << "Championship commentary: speech file missing: " << *line << '\n';
        if (next_line_ >= queue_.size()) {
            return;
        }
        line = &queue_[next_line_++];
    }
    // Replacing the shared sample is possible here because speaking() was false above, so the
    // previous line no longer plays from it.
    load_sample_asset(*service_, commentary_sample, *assets_, *line);
    // A result of 0 means no voice was obtained. The line is already consumed and is not counted
    // in lines_started_.
    VoiceId const voice = service_->start_original_sample(commentary_sample, 1, 127, 64);
    if (voice != 0) {
        voice_ = voice;
        // The serial is kept with the id because the pool can give the same id to another sound
        // later.
        line_serial_ = service_->voice_serial(voice);
        ++lines_started_;
    }
}

void ChampionshipCommentary::stop()
{
    // The voice is stopped only while it is still this object's; a stale id could belong to
    // someone else's sound.
    if (speaking()) {
        service_->stop_voice(voice_);
    }
    voice_ = 0;
    line_serial_ = 0;
    queue_.clear();
    next_line_ = 0;
}

void ChampionshipCommentary::set_enabled(bool enabled)
{
    // Switching on starts nothing by itself; the next update() does. Switching off drops the
    // queue, so an interrupted stage is not taken up again.
    enabled_ = enabled;
    if (!enabled) {
        stop();
    }
}

bool ChampionshipCommentary::speaking() const
{
    // The serial comparison rejects a voice that has been reused since this line began, even if it
    // is playing.
    return voice_ != 0 && service_->voice_serial(voice_) == line_serial_ && service_->voice_playing(voice_);
}

} // namespace varn::audio
