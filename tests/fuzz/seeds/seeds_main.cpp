// Writes the seed corpus of every harness: <out>/<reader>/<name>, from the test kit's writers and
// the members of the sample game data. Usage: varn_fuzz_seeds OUT SAMPLE_DATA_ROOT
#include "app/saves/extras_file.hpp"
#include "app/saves/preferences_file.hpp"
#include "app/saves/track_records.hpp"
#include "data/bfp_archive.hpp"
#include "data/kr3d.hpp"
#include "data/native_state_file.hpp"
#include "frontend/model/default_records.hpp"
#include "race/championship_records.hpp"
#include "race/championship_save.hpp"
#include "tests/data/glb_fixture.hpp"
#include "tests/support/bfp_writer.hpp"
#include "tests/support/bmp_writer.hpp"
#include "tests/support/ghost_file_writer.hpp"
#include "tests/support/glb_writer.hpp"
#include "tests/support/hpc_writer.hpp"
#include "tests/support/kr3d_writer.hpp"
#include "tests/support/track_writers.hpp"
#include "tests/support/wav_writer.hpp"
#include "tests/support/webp_writer.hpp"

#include <exception>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using varn::test::Bytes;

namespace {

fs::path out_root;

void seed(std::string const& reader, std::string const& name, std::span<std::uint8_t const> bytes)
{
    fs::create_directories(out_root / reader);
    std::ofstream out(out_root / reader / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<char const*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void seed(std::string const& reader, std::string const& name, std::string_view text)
{
    seed(reader, name, {reinterpret_cast<std::uint8_t const*>(text.data()), text.size()});
}

Bytes prefixed(std::initializer_list<std::uint8_t> prefix, std::span<std::uint8_t const> bytes)
{
    Bytes out(prefix);
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

Bytes with_length(std::span<std::uint8_t const> first, std::span<std::uint8_t const> rest)
{
    varn::test::ByteWriter out;
    out.u32(static_cast<std::uint32_t>(first.size())).raw(first).raw(rest);
    return out.bytes;
}

Bytes file_bytes(fs::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string member_name(varn::BfpEntry const& entry)
{
    std::string name(entry.name.begin(), entry.name.end());
    return name.substr(0, name.find('\0'));
}

// The embedded BMPs of a model, for the image harness.
void seed_textures(std::string const& model_name, std::span<std::uint8_t const> bytes)
{
    varn::ModelContainer const model = varn::parse_kr3d(bytes);
    for (std::size_t t = 0; t < model.textures.size() && t < 4; ++t) {
        seed("bmp", model_name + "-" + std::to_string(t), prefixed({1}, model.textures[t].bytes));
    }
}

// Every member of the sample data, by its name, to the harnesses that read that kind.
void seed_sample_data(fs::path const& root)
{
    std::map<std::string, std::uint8_t> const props{{"CONES", 0}, {"POSTS", 1}, {"SIGNS", 2}, {"FLAGS", 3}};
    Bytes moving, rotorcraft;
    for (auto const& file : fs::recursive_directory_iterator(root)) {
        if (!file.is_regular_file() || file.path().extension() != ".bfp") {
            continue;
        }
        std::string const archive_name = file.path().stem().string();
        Bytes bytes = file_bytes(file.path());
        seed("bfp", archive_name, bytes);
        varn::BfpArchive const archive = varn::BfpArchive::parse(std::move(bytes));
        for (std::size_t i = 0; i < archive.size(); ++i) {
            std::span<std::uint8_t const> const member = archive.member(i).bytes();
            std::string const name = member_name(archive.entries()[i]);
            std::string const id = archive_name + "-" + std::to_string(i) + "-" + name;
            if (archive_name == "config") {
                seed("game_text", id, member);
                continue;
            }
            bool const model = member.size() >= 4 && std::equal(member.begin(), member.begin() + 4, "KR3D");
            if (model) {
                seed("kr3d", id, member);
                seed_textures(id, member);
            }
            if (name == "HPC") {
                // The surface and a few points across it, each with no cached face.
                varn::test::ByteWriter points;
                for (std::int32_t k = -2; k < 6; ++k) {
                    points.i32(k * 0x380000).i32(k * 0x290000).u16(0xFFFF);
                }
                seed("hpc", id, with_length(member, points.bytes));
            } else if (name == "POINTS") {
                seed("points", id, prefixed({3, 3}, member));
            } else if (name == "PITS") {
                seed("pits", id, member);
            } else if (name == "SGRID") {
                seed("sgrid", id, member);
            } else if (name == "TERRAIN") {
                seed("terrain", id, member);
            } else if (name == "CAMERAS") {
                seed("finish_cameras", id, member);
            } else if (props.contains(name)) {
                seed("props", id, prefixed({props.at(name)}, member));
                seed("static_model", id, member);
            } else if (name == "MOVING") {
                moving.assign(member.begin(), member.end());
            } else if (name == "ROTOR") {
                rotorcraft.assign(member.begin(), member.end());
            } else if (model) {
                seed("static_model", id, member);
            }
        }
    }
    // Track 0 in weather 1 and 2, with the sample horizon's two models.
    for (std::uint8_t weather : {0, 1, 2}) {
        seed("horizon", "sample-" + std::to_string(weather),
             prefixed({0, weather}, with_length(moving, rotorcraft)));
    }
}

// The model: 200 nodes that each list one 2000-vertex mesh 255 times.
Bytes reused_mesh_model()
{
    varn::test::Kr3dSpec spec;
    varn::test::Kr3dMeshSpec mesh;
    mesh.name = "MANY";
    mesh.vertices.resize(2000);
    spec.meshes = {mesh};
    for (int n = 0; n < 200; ++n) {
        spec.nodes.push_back({.parent = static_cast<std::int16_t>(n == 0 ? -1 : 0),
                              .id_flags = 0x20000000u,
                              .variants = std::vector<std::uint16_t>(255, 0)});
    }
    return varn::test::write_kr3d(spec);
}

void seed_writers()
{
    // Images.
    std::vector<std::uint8_t> const shared = varn::test::make_shared_palette();
    std::vector<std::uint8_t> const pixels{0, 1, 254, 255, 7, 8};
    seed("bmp", "shortened", prefixed({1}, varn::test::make_bmp8(3, 2, shared, 255, pixels)));
    seed("bmp", "full", prefixed({0}, varn::test::make_bmp8(3, 2, shared, 256, pixels)));
    seed("webp", "opaque", varn::test::encode_webp(3, 2, {10, 20, 30, 255}));
    std::vector<std::uint8_t> rgba(8 * 8 * 4);
    for (std::size_t i = 0; i < rgba.size(); ++i) {
        rgba[i] = static_cast<std::uint8_t>(i * 37);
    }
    seed("webp", "noise", varn::test::encode_webp(8, 8, rgba));
    seed("webp", "animated", varn::test::encode_animated_webp(4, 4, 2));

    // Models.
    varn::ModelContainer const model = varn::glb_fixture::small_model();
    seed("glb", "small", varn::test::glb_file(varn::test::glb_document(model)));
    seed("glb", "meshopt", varn::test::glb_file(varn::test::glb_document(model, {.meshopt = true})));
    varn::test::Kr3dSpec triangle;
    triangle.meshes = {varn::test::kr3d_triangle()};
    triangle.nodes = {{.id_flags = 0x20000000u, .variants = {0}}, {.parent = 0, .variants = {0xFFFF, 0}}};
    triangle.textures = {
        {"GRASS", varn::test::make_bmp8(2, 2, shared, 256, std::vector<std::uint8_t>(4, 3))}};
    Bytes const small = varn::test::write_kr3d(triangle);
    for (char const* reader : {"kr3d", "terrain", "static_model"}) {
        seed(reader, "triangle", small);
    }
    Bytes const reused = reused_mesh_model();
    seed("terrain", "reused-mesh", reused);
    seed("static_model", "reused-mesh", reused);

    // Track records.
    seed("sgrid", "columns", varn::test::write_sgrid(varn::test::sample_sgrid_slots(0x123)));
    varn::test::PitsSpec pits;
    pits.segments.resize(3);
    seed("pits", "three", varn::test::write_pits(pits));
    seed("finish_cameras", "two",
         varn::test::write_finish_cameras({varn::test::kr3d_matrix(1, 2, 3), varn::test::kr3d_matrix()}));

    // Samples.
    std::vector<std::int16_t> const level(64, 8192);
    seed("sample_asset", "mono", varn::test::wav_file(level, 1, 22050));
    seed("sample_asset", "stereo", varn::test::wav_file(level, 2, 44100));

    // State files, through the program's own writers; the native ones take the flag that
    // lets the harness fill in the header and trailer.
    fs::path const scratch = out_root / ".scratch";
    fs::create_directories(scratch);
    auto native = [&](std::string const& reader, std::string const& name, fs::path const& file) {
        seed(reader, name, prefixed({1}, file_bytes(file)));
        seed(reader, name + "-as-stored", prefixed({0}, file_bytes(file)));
    };
    varn::race::ChampionshipState state(true, 3, "DRIVER", false);
    varn::race::write_championship_save(scratch / "slot.dat", state);
    native("championship_save", "fresh", scratch / "slot.dat");
    varn::race::ChampionshipState showdown(false, 1, "SHOW", true);
    varn::race::write_championship_save(scratch / "slot.dat", showdown);
    native("championship_save", "showdown", scratch / "slot.dat");
    varn::race::write_championship_records(scratch / "records.dat",
                                           varn::race::default_championship_records());
    native("championship_records", "defaults", scratch / "records.dat");
    varn::save_track_records(scratch / "tt.dat", varn::frontend::default_time_trial_records());
    native("track_records", "defaults", scratch / "tt.dat");

    seed("preferences", "defaults", varn::format_preferences(varn::Preferences{}));
    varn::ExtrasState extras;
    seed("extras", "defaults", varn::format_extras(extras));
    extras.bonus_cars = true;
    extras.earned_track_threshold = 5;
    extras.code_flags[3] = true;
    seed("extras", "earned", varn::format_extras(extras));

    varn::test::GhostFileImage ghost;
    ghost.track = 3;
    ghost.driver_name = "GHOST";
    seed("ghost_file", "two-samples", varn::test::ghost_file_bytes(ghost));
    fs::remove_all(scratch);
}

// Scripts of the session harness (tests/fuzz/network_runtime_fuzz.cpp): a first byte choosing
// the runtime's part (0 modulo 4: a joiner of a scripted host), the link's faults (loss in the low
// four bits, reordering in the high four) and their seed, then its commands. The high four bits of
// the first byte and of the seed, and a loss above a sixteenth, make a host's honest joiner's finish
// reach it late over a lossy link: none in these.
void seed_network_sessions()
{
    auto const repeat = [](Bytes& out, std::initializer_list<std::uint8_t> command, int times) {
        for (int i = 0; i < times; ++i) {
            out.insert(out.end(), command);
        }
    };
    std::uint8_t const tick = 0;     // then milliseconds - 1, modulo 48
    std::uint8_t const stall = 2;    // + 16 x the hostile peer: the joiner (even, 80 ms) or it, ticks - 1
    std::uint8_t const send = 3;     // + 16 x the peer: a payload, its channel and stamp
    std::uint8_t const burst = 5;    // + 16 x the peer: a payload, copies - 1, its channel and stamp
    std::uint8_t const behave = 8;   // + 16 x the hostile peer: its next protocol step
    std::uint8_t const start = 13;   // then the seed's four bytes, when the host can start
    std::uint8_t const lossy = 0x24; // a sixteenth of the unreliable packets lost, as many reordered

    // One hostile player that joins, readies, loads and races beside the honest joiner, over a
    // lossy link.
    auto const one_racer = [&](Bytes& out) {
        repeat(out, {tick, 39}, 5);
        repeat(out, {behave}, 1);
        repeat(out, {tick, 39}, 3);
        repeat(out, {start, 1, 2, 3, 4}, 1);
        repeat(out, {tick, 39, behave}, 6);
    };
    Bytes race{1, lossy, 7, 0, 1};
    one_racer(race);
    repeat(race, {tick, 39, tick, 39, behave}, 40);
    seed("network_runtime", "race", race);

    // Races of one and of two laps (the host's settings, command 12, weather 0x80 or 0x40), the
    // hostile player's car carried along the track at seven eighths of the speed bound (pace 0xDC),
    // from the start round its laps, its finish (a payload, kind 14, of 22 s) sent once its car has
    // crossed the line for the last time, then on; the third thrown up as well (0xFC), more slowly
    // along the track.
    std::uint8_t const settings = 12; // then 0 (settings), the track, the weather, computers, ...
    // The host sets a race of so many laps (its weather) and the racer joins it, up to its start.
    auto const racer_in_race_of = [&](std::uint8_t weather) {
        Bytes out{1, lossy, 7, 0, 1};
        repeat(out, {tick, 39, settings, 0, 0, weather, 0, 0}, 1);
        one_racer(out);
        return out;
    };
    // Its own actor, the finish of `claim` hundredths, place 0, on channel 0, not forged.
    auto const racer_finish = [&](Bytes& out, std::uint16_t claim) {
        repeat(out,
               {send, 1, 14, static_cast<std::uint8_t>(claim), static_cast<std::uint8_t>(claim >> 8), 0, 0, 0,
                1, 1},
               1);
    };
    auto const laps_race = [&](std::uint8_t weather, std::uint8_t pace, int stints, int after,
                               std::uint16_t claim = 2200) {
        Bytes out = racer_in_race_of(weather);
        repeat(out, {9, 127, pace}, stints);
        racer_finish(out, claim);
        repeat(out, {9, 127, pace}, after);
        return out;
    };
    seed("network_runtime", "one-lap-race", laps_race(0x80, 0xDC, 5, 1));
    seed("network_runtime", "two-lap-race", laps_race(0x40, 0xDC, 9, 1));
    // The two-lap race run on until the honest joiner and the host have driven their laps too, its
    // racer's finish claiming the 45 s its two laps took: every finish is placed, the race classified.
    seed("network_runtime", "two-lap-race-to-its-results", laps_race(0x40, 0xDC, 9, 10, 4500));
    seed("network_runtime", "one-lap-race-thrown", laps_race(0x80, 0xFC, 6, 1));
    // The one-lap race run on until the honest joiner and the host have driven their lap too: every
    // player's finish is placed and the race is classified.
    seed("network_runtime", "one-lap-race-to-its-results", laps_race(0x80, 0xDC, 5, 5));
    // Racers whose states carry their cars along the track faster than the speed bound lets them
    // drive, as cheaters' did: a little past it, about twice, four and eight times as fast (paces
    // 0xDE, 0xC0, 0xC6 and 0xD3: 12, 17, 32 and 64 eighths of it).
    seed("network_runtime", "one-lap-race-a-little-past-the-bound", laps_race(0x80, 0xDE, 5, 1));
    seed("network_runtime", "one-lap-race-at-twice-the-bound", laps_race(0x80, 0xC0, 5, 1));
    seed("network_runtime", "one-lap-race-at-four-times-the-bound", laps_race(0x80, 0xC6, 5, 1));
    seed("network_runtime", "one-lap-race-at-eight-times-the-bound", laps_race(0x80, 0xD3, 5, 1));
    // One whose pace changes between stints: within the bound, then bursts past it of a little over
    // 2.5 s at twice the bound and then at four times it, each after 5 s within it.
    Bytes bursts = racer_in_race_of(0x80);
    repeat(bursts, {9, 127, 0xDC, 9, 63, 0xC0, 9, 127, 0xDC, 9, 63, 0xC6, 9, 127, 0xDC}, 1);
    racer_finish(bursts, 2200);
    repeat(bursts, {9, 127, 0xDC}, 1);
    seed("network_runtime", "one-lap-race-in-bursts-past-the-bound", bursts);
    // Racers that send their finish as their program would, soon after their car crossed the line
    // for the last time (22.96 s into the host's race in one lap, 45.56 s in two), claiming about
    // the time it took: a last stint of 64 ticks (or 120 after eight), then the finish of 22.90 s
    // (or 45.50 s).
    auto const on_time_race = [&](std::uint8_t weather, int stints, std::uint8_t last, std::uint16_t claim) {
        Bytes out = racer_in_race_of(weather);
        repeat(out, {9, 127, 0xDC}, stints);
        repeat(out, {9, static_cast<std::uint8_t>(last - 1), 0xDC}, 1);
        racer_finish(out, claim);
        repeat(out, {9, 127, 0xDC}, 1);
        return out;
    };
    seed("network_runtime", "one-lap-race-finish-on-time", on_time_race(0x80, 4, 64, 2290));
    seed("network_runtime", "two-lap-race-finish-on-time", on_time_race(0x40, 8, 120, 4550));

    // Racers within a car's pace, as programs drive: half the speed bound (pace 0xDB, 2.4 units a
    // step, about a car's top speed), which no rule refuses, round their lap (about 40 s) and on,
    // each sending its finish as its program would as it crosses the line (command 15, 4, given 10 s
    // into the race: the host's race clock then, or that less the next byte's tenths; here none
    // less). One on its own line; one
    // that turns 10 s into its race to the wall, 10 units in from the centre line, past the gates'
    // ends (course 0x85); one to the infield's middle (course 0xFD), which no car can drive to;
    // one whose program stands still 6 s mid-lap, its states silent and its car put on where it
    // drove meanwhile (a stall of 152 ticks); one that falls silent so 30 s in, as the host's
    // program stands still for 5 s, the others' states piling up meanwhile; and one that waits at its grid,
    // its states those of its car standing (pace 0), for 30 s, then races at about twice its pace (0xDD, 9
    // eighths of the bound, further than it drives).
    auto const racer_claims = [&](Bytes& out, std::uint8_t less) { repeat(out, {15, 4, 0, less}, 1); };
    auto const paced_race = [&](std::initializer_list<std::uint8_t> course, int stints,
                                std::initializer_list<std::uint8_t> midway, int after) {
        Bytes out = racer_in_race_of(0x80);
        repeat(out, {9, 127, 0xDB}, 2);
        out.insert(out.end(), course);
        racer_claims(out, 0);
        repeat(out, {9, 127, 0xDB}, stints - 2);
        out.insert(out.end(), midway);
        repeat(out, {9, 127, 0xDB}, after + 2);
        return out;
    };
    seed("network_runtime", "one-lap-race-at-pace", paced_race({}, 4, {}, 5));
    seed("network_runtime", "one-lap-race-at-pace-by-the-wall", paced_race({1, 0x85}, 4, {}, 5));
    seed("network_runtime", "one-lap-race-at-pace-up-the-infield", paced_race({1, 0xFD}, 4, {}, 5));
    seed("network_runtime", "one-lap-race-at-pace-silent-midway",
         paced_race({}, 3, {stall, 3, 37, 9, 127, 0xDB, 9, 23, 0xDB}, 5));
    seed("network_runtime", "one-lap-race-at-pace-through-stalls-late-in-the-lap",
         paced_race({}, 6, {stall, 3, 37, stall, 12, 62}, 3));
    Bytes waits = racer_in_race_of(0x80);
    repeat(waits, {9, 127, 0x00}, 6);
    repeat(waits, {9, 127, 0xDD}, 1);
    racer_claims(waits, 0);
    repeat(waits, {9, 127, 0xDD}, 4);
    seed("network_runtime", "one-lap-race-waiting-then-past-its-pace", waits);

    // The same race, in which the hostile player twice sends its car's state with the up row's
    // height negated: a mirrored frame, which must be refused.
    Bytes mirrored{1, lossy, 7, 0, 1};
    one_racer(mirrored);
    repeat(mirrored, {tick, 39, tick, 39, behave}, 10);
    // Its own actor, ActorState (kind index 12), two changes to orientation value 4: -2 << 16 and
    // 1 << 5 (the up row's height, near 1, to near -1); on channel 2 with its own stamp.
    repeat(mirrored, {send, 1, 12, 2, 0xFE, 16, 3, 4, 1, 5, 3, 4, 0, 2, 1, tick, 39, tick, 39}, 2);
    repeat(mirrored, {tick, 39, tick, 39, behave}, 10);
    seed("network_runtime", "mirrored-state", mirrored);

    // Six hostile players, each sending 60 copies of a car change at once in the lobby, then ten
    // different changes.
    Bytes cars{1, 0, 1, 5, 1, 1, 1, 1, 1, 1};
    repeat(cars, {tick, 39}, 5);
    for (std::uint8_t peer = 0; peer < 6; ++peer) {
        // The peer's own actor, CarChoice (kind index 5), car 4, automatic; 60 copies on channel 0
        // with its own stamp.
        repeat(cars, {static_cast<std::uint8_t>(burst + 16 * peer), 1, 5, 4, 0, 59, 1, 1}, 1);
    }
    repeat(cars, {tick, 39}, 2);
    // Then each sends ten different cars, one message each, all within one update.
    for (std::uint8_t car = 0; car < 10; ++car) {
        for (std::uint8_t peer = 0; peer < 6; ++peer) {
            repeat(cars, {static_cast<std::uint8_t>(send + 16 * peer), 1, 5, car, 0, 1, 1}, 1);
        }
    }
    repeat(cars, {tick, 39}, 20);
    seed("network_runtime", "car-flood", cars);

    // Six hostile racers beside the honest joiner: the prologue of a race they all load into.
    auto const six_racers = [&](Bytes& out) {
        repeat(out, {tick, 39}, 6);
        for (std::uint8_t step = 0; step < 5; ++step) {
            for (std::uint8_t peer = 0; peer < 6; ++peer) {
                repeat(out, {static_cast<std::uint8_t>(behave + 16 * peer)}, 1);
            }
            repeat(out, {tick, 39}, 3);
            if (step == 0) {
                repeat(out, {start, 1, 2, 3, 4, tick, 39}, 1);
            }
        }
    };

    // Each of the six sends 60 Pause (kind index 15) at once, then 60 resumes.
    Bytes pauses{1, 0, 1, 5, 1, 1, 1, 1, 1, 1};
    six_racers(pauses);
    for (std::uint8_t paused : {1, 0}) {
        for (std::uint8_t peer = 0; peer < 6; ++peer) {
            repeat(pauses, {static_cast<std::uint8_t>(burst + 16 * peer), 1, 15, paused, 59, 1, 1}, 1);
        }
        repeat(pauses, {tick, 39}, 10);
    }
    seed("network_runtime", "pause-flood", pauses);

    // The honest joiner's process stalls for up to 5 s while the six change gear every 30 ms,
    // within their budgets: more than its link holds is sent to it, and it takes it all late.
    Bytes stalled{1, 0, 1, 5, 1, 1, 1, 1, 1, 1};
    six_racers(stalled);
    repeat(stalled, {tick, 39, tick, 39}, 3);
    repeat(stalled, {stall, 0, 63}, 1);
    for (std::uint8_t round = 0; round < 64; ++round) {
        for (std::uint8_t peer = 0; peer < 6; ++peer) {
            // The peer's own actor, Gear (kind index 13), gear 1..5, on channel 0 with its own stamp.
            repeat(stalled,
                   {static_cast<std::uint8_t>(send + 16 * peer), 1, 13,
                    static_cast<std::uint8_t>(1 + round % 5), 0, 1, 1},
                   1);
        }
        repeat(stalled, {tick, 29}, 1);
    }
    repeat(stalled, {tick, 39}, 20);
    seed("network_runtime", "stalled-joiner", stalled);

    // A racer at speed: the hostile player sends its car's own state with its speed along the
    // ground, then its spin, its height above the ground, its depth below it and the shortfall of
    // its first row's squared length put at three quarters of what a received state may have (kind
    // index 12, one change: its scale 6/8, field 6 to 10, axis 0), on channel 2.
    Bytes speed{1, lossy, 7, 0, 1};
    one_racer(speed);
    for (std::uint8_t round = 0; round < 6; ++round) {
        for (std::uint8_t field : {6, 7, 8, 9, 10}) {
            repeat(speed, {send, 1, 12, 1, 5, 0, field, 0, 0, 2, 1, tick, 39, behave, tick, 39}, 1);
        }
    }
    repeat(speed, {tick, 39, behave}, 10);
    seed("network_runtime", "racer-at-speed", speed);

    // A full lobby: one hostile player and two crowds of connections from another address that
    // join (how: 0x80 a crowd, 0x10 asking to join, 4 x 1 + 1 of them, 0x08 silent once joined),
    // then `settle` ticks of 40 ms.
    std::uint8_t const crowds = 10; // then how
    std::uint8_t const race_on = 9; // then ticks - 1 (+ 0x80: knocks), and the pace (0: as driven)
    auto const full_lobby = [&](std::uint8_t how, int settle) {
        Bytes out{1, 0, 1, 0, 1};
        repeat(out, {tick, 39, behave}, 3);
        repeat(out, {crowds, how, tick, 39, tick, 39, crowds, how}, 1);
        repeat(out, {tick, 39}, settle);
        return out;
    };

    // The crowds stay; a late joiner from its own address arrives with eight silent connections
    // from as many addresses (0xC2) and waits for a place, five seconds of 40 ms ticks.
    Bytes crowd = full_lobby(0x91, 10);
    repeat(crowd, {crowds, 0xC2, race_on, 127, 0, race_on, 80, 0}, 1);
    seed("network_runtime", "crowd", crowd);

    // Ghosts: every connection of the crowds goes silent as soon as it has joined, again and again
    // as places free; the late joiner must still be let in.
    Bytes ghosts = full_lobby(0x99, 10);
    repeat(ghosts, {crowds, 0xC0, race_on, 127, 0, race_on, 80, 0}, 1);
    seed("network_runtime", "ghosts", ghosts);

    // The crowds stay, a late joiner waits for a place, and the honest joiner's program stops for
    // five seconds a second after it joined (stall 0 with length 63).
    Bytes lobby_stall = full_lobby(0x91, 25);
    repeat(lobby_stall, {crowds, 0xC0, tick, 39, stall, 0, 63, race_on, 127, 0, race_on, 80, 0}, 1);
    seed("network_runtime", "stalled-joiner-in-a-full-lobby", lobby_stall);

    // The same, but the host's program stops for five seconds (stall 12 with length 63), then once
    // more for three.
    Bytes host_stall = full_lobby(0x91, 25);
    repeat(host_stall,
           {crowds, 0xC0, tick, 39, stall, 12, 63, race_on, 127, 0, stall, 12, 36, race_on, 80, 0}, 1);
    seed("network_runtime", "stalled-host-in-a-full-lobby", host_stall);

    // Six racers, one of which stalls for 164 ticks while the others race and change gear: what
    // it is sent waits in the host's queue and backlog to it.
    Bytes stalled_racer{1, 0, 1, 5, 1, 1, 1, 1, 1, 1};
    six_racers(stalled_racer);
    repeat(stalled_racer, {stall, 3, 40, race_on, 127, 0, race_on, 127, 0}, 1);
    seed("network_runtime", "stalled-racer", stalled_racer);

    // Six racers whose cars also take knocks (length 0x80), one of which stalls for 240 ticks, nearly
    // ten seconds: more is sent to it than its queue and backlog could hold, were each car's latest
    // gear and damage not kept in place of the one before.
    Bytes long_stall{1, 0, 1, 5, 1, 1, 1, 1, 1, 1};
    six_racers(long_stall);
    repeat(long_stall, {stall, 3, 59, race_on, 0xFF, 0, race_on, 0xFF, 0}, 1);
    seed("network_runtime", "long-stalled-racer", long_stall);

    // A joiner of a host that follows the protocol into a race and sends its car's states, over a
    // lossy link.
    Bytes client{0, lossy, 3, 5, 0, 0, 0};
    std::uint8_t const host_step = 2;
    repeat(client, {tick, 9, tick, 9}, 1);
    repeat(client, {host_step, tick, 9}, 2);                      // accept, roster
    repeat(client, {host_step, 0, 0, tick, 9}, 1);                // settings
    repeat(client, {host_step, 1, 0, 0, 0, tick, 9, tick, 9}, 1); // race start
    repeat(client, {host_step, tick, 9, host_step, tick, 9}, 1);  // loaded, grid
    repeat(client, {host_step, tick, 39, tick, 39}, 40);          // the host car's states
    seed("network_runtime", "client-race", client);

    // A joiner's race with the computer's cars to its results: the host's car finishes, the
    // player drives its laps (command 7 in a race) and the host places its finish.
    Bytes results{0, lossy, 3, 5, 0, 0, 0};
    repeat(results, {tick, 9, tick, 9}, 1);
    repeat(results, {host_step, tick, 9}, 2);
    repeat(results, {host_step, 1, 0, tick, 9}, 1);
    repeat(results, {host_step, 1, 0, 0, 0, tick, 9, tick, 9}, 1);
    repeat(results, {host_step, tick, 9, host_step, tick, 9}, 1);
    repeat(results, {host_step, tick, 39, tick, 39}, 10);
    repeat(results, {7, tick, 39}, 1);
    repeat(results, {host_step, tick, 39, tick, 39}, 10);
    seed("network_runtime", "client-results", results);
}

} // namespace

// Scripts of the transport harness (tests/fuzz/network_transport_fuzz.cpp): the network's seed,
// the joiners (1 + modulo 3), each joiner's links (loss in halves of a percent's double, 0x80 on
// the way up: acknowledgements lost; delay and jitter), then its commands.
void seed_network_transport()
{
    Bytes lan{7, 1, 0x08, 0x22, 0x04, 0x22, 0x10, 0x45, 0x10, 0x45};
    for (int i = 0; i < 80; ++i) {
        // A tick of 40 ms; reliable messages from the host to joiner 1 and back; latest states.
        lan.insert(lan.end(), {0, 39, 0x12, 0, 0, 10, 3, 0x02, 1, 0, 30, 1, 0x12, 1, 2, 40, 7});
    }
    seed("network_transport", "lossy-lan", lan);
    // A link cut for nine seconds, then one that loses what acknowledges while the joiner sends.
    Bytes cut{3, 0, 0x0A, 0x05, 0x0A, 0x05};
    cut.insert(cut.end(), {0, 39, 0x12, 0, 0, 10, 2, 4, 0, 74, 7, 7, 7, 7});
    cut.insert(cut.end(), {3, 0, 0x80, 0x02, 0x00, 0x02});
    for (int i = 0; i < 30; ++i) {
        cut.insert(cut.end(), {0x02, 0, 0, 30, 0, 7});
    }
    seed("network_transport", "cut-and-unacknowledged", cut);
    // A joiner's program stands still for five seconds, the host's for three, while both send.
    Bytes stall{5, 2, 0x04, 0x01, 0x04, 0x01, 0x04, 0x01, 0x04, 0x01, 0x04, 0x01, 0x04, 0x01};
    stall.insert(stall.end(), {0, 39, 7, 5, 1, 62, 0x12, 0, 0, 20, 8, 5, 0, 37, 0x02, 1, 0, 20, 8, 7, 7, 7});
    seed("network_transport", "stalled-endpoints", stall);
}

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: varn_fuzz_seeds OUT SAMPLE_DATA_ROOT\n";
        return 2;
    }
    try {
        out_root = argv[1];
        fs::remove_all(out_root);
        fs::create_directories(out_root);
        seed_sample_data(argv[2]);
        seed_writers();
        seed_network_sessions();
        seed_network_transport();
    } catch (std::exception const& error) {
        std::cerr << "varn_fuzz_seeds: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
