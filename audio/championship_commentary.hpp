#pragma once

#include "audio/commentary_stage.hpp"
#include "audio/voice_id.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varn {
class AssetStore;
struct SourceRandom;
namespace race {
struct ChampionshipState;
struct RaceResults;
} // namespace race
} // namespace varn

namespace varn::audio {

class Service;

// The commentator's lines between championship races: chosen with the shared random stream,
// queued as speech paths and spoken one after the other on one voice. Main thread only.
class ChampionshipCommentary {
  public:
    // Resolves the speech language; throws as resolve_commentary_language.
    ChampionshipCommentary(Service& service, AssetStore const& assets, std::uint32_t language);
    ~ChampionshipCommentary();
    ChampionshipCommentary(ChampionshipCommentary const&) = delete;
    ChampionshipCommentary& operator=(ChampionshipCommentary const&) = delete;

    // Stops the current line, queues the stage's lines (the bonus final in the requested language,
    // the others in the speech language) and starts the first. Throws as
    // championship_commentary_lines (leaving the commentary idle) and as update.
    void play_stage(CommentaryStage stage, race::ChampionshipState const& state, SourceRandom& random,
                    race::RaceResults const* results);
    // Starts the next queued line once the previous one has ended; a full voice pool skips the
    // line, and so does a missing speech file (named on standard error), the next line being tried
    // at once. Throws the asset store's and the service's other failures; the failed line stays
    // consumed.
    void update();
    // Stops the line being spoken and drops the queue.
    void stop();
    // Switching off also stops; a stage played while off is queued and resumes once switched on.
    void set_enabled(bool enabled);

    bool speaking() const;
    std::uint64_t lines_started() const noexcept { return lines_started_; }
    std::uint32_t speech_language() const noexcept { return speech_language_; }
    // The speech paths of the current stage and the index of the next one to speak.
    std::vector<std::string> const& queue() const noexcept { return queue_; }
    std::uint64_t next_line() const noexcept { return next_line_; }

  private:
    Service* service_;
    AssetStore const* assets_;
    std::uint32_t speech_language_ = 0;
    std::uint32_t requested_language_ = 0;
    VoiceId voice_ = 0;
    std::uint64_t line_serial_ = 0;
    std::uint64_t lines_started_ = 0;
    std::vector<std::string> queue_;
    std::uint64_t next_line_ = 0;
    bool enabled_ = true;
};

// Every line is loaded under this sample id, replacing the previous line.
inline constexpr std::uint32_t commentary_sample = 28672;

// The language whose speech is used: 0..2 as asked; Italian (3) and Spanish (4) only when
// "speech/pc" holds a directory of that name (any case, links followed), else English. Throws
// std::runtime_error "Championship commentary: unsupported language" above 4 and the store's
// "Asset not found: ..." when "speech/pc" is absent for 3 or 4.
std::uint32_t resolve_commentary_language(AssetStore const& assets, std::uint32_t language);

// The speech paths of a stage. Throws std::runtime_error with the state's validation messages,
// "Championship commentary: unsupported language" above 4, "Championship commentary: invalid
// stage" past bonus_final and, for race_end, "Championship commentary: race-finish classification
// missing" without results of the player's race.
std::vector<std::string> championship_commentary_lines(CommentaryStage stage,
                                                       race::ChampionshipState const& state,
                                                       SourceRandom& random, std::uint32_t language,
                                                       race::RaceResults const* results);

// The season's end: "send" ES + team + 1..3 for the champion (one draw), else "gameover" GOC +
// team + 1 without a draw. The state must be valid (it is not checked here again).
std::string season_end_lines(race::ChampionshipState const& state, SourceRandom& random,
                             std::uint32_t language);

// Prefix, optional two-letter code and one variant digit; throws std::invalid_argument "Speech
// sample variant must be within 0..9".
std::string speech_sample_name(std::string_view prefix, std::uint32_t variant);
std::string speech_sample_name(std::string_view prefix, std::string_view code, std::uint32_t variant);
// "speech/pc/" + language folder + "/" + stage folder + "/" + name + ".raw"; throws
// "Championship commentary: unsupported language" above 4.
std::string speech_sample_path(std::uint32_t language, std::string_view stage_folder, std::string_view name);

// The built-in code tables: team by player actor / 2, driver by actor; throw std::out_of_range
// "Championship commentary code index out of range" beyond them.
std::string_view commentary_team_code(std::uint32_t actor);
std::string_view commentary_driver_code(std::uint32_t actor);

} // namespace varn::audio
