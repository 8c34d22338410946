// Race frames of the sample track drawn and presented through the renderer, beside a bare
// clear-and-present of the same size on the same device, window and cores, turn about in one run.
// Sixteen cars stand on the grid in front of the chase camera, at 1280x720 and detail 4.
//
// Each iteration draws a block of race frames and then a block of bare frames, each block timed
// whole from an idle device until the device is idle again; the counters are medians over the blocks:
// race_fps, bare_fps, race_ms and bare_ms a frame, submit_ms (the renderer's submit cost a race frame), ratio
// (race_ms / bare_ms), and cores (the cores the process may run on: pin it, and its X server, with taskset),
// and race_cpu_ms, bare_cpu_ms and cpu_ratio, the same in CPU time of the whole process (the driver's threads
// with it), which a shared machine disturbs less than the wall clock.
//
// Beside them, each iteration draws a block of textured floors: the whole window filled by one
// bilinear-filtered 256x256 texture over a clear (every pixel sampled once, as the race's terrain
// and sky together at least need), drawn and presented through the same renderer. floor_ms and
// floor_cpu_ms are its frame, floor_ratio and floor_cpu_ratio the race frame's over it. Where the
// screen is at least 2560 pixels wide, each iteration also draws a block of the frame of
// textured_floor.c (../shared/perf), through SDL's 2-D renderer straight into a window of its own
// beside the race's (program_floor.hpp): program_floor_ms, program_floor_cpu_ms,
// program_floor_ratio and program_floor_cpu_ratio.
// race_raster_cpu_ms, race_queue_cpu_ms and race_caller_cpu_ms split a race frame's CPU time by
// thread (the driver's rasterizer threads, its other threads, the calling thread), floor_* the
// floor's; pipeline_binds, sampler_binds, storage_binds, vertex_pushes, fragment_pushes and
// viewports count the states the race frame's pass issued, alpha_tested_draws its world GPU draws
// through a program with the alpha test.
//
// account leaves one kind of draw out of every race frame in turn (a bench-only filter of the
// finished frame) to show what that kind costs, and draws the terrain without its alpha test and
// without its linear filter to show what those cost; the full-screen passes are left out through the
// frame's own flags (no multisampling, no colour history); account_two_players does the same for
// the split screen, each view's draws told apart, and leaves the second view out whole
// (second_view); sky and movers split the horizon row. draws_apart, draws_uniform and
// draws_pipeline draw the terrain's chunks as a GPU draw each, with no state, a fragment block or a
// pipeline changed between them, to show what a draw costs; sky_first draws the sky before the
// world, as it was drawn before it went behind it; masked draws every world draw through the
// programs with the alpha test, as they were drawn before the draws that can discard nothing went
// without it. bare_with_copy adds to the bare frame a
// copy of a cleared target to the swapchain, which is what the renderer presents through.
// VARN_BENCH_DUMP=1 prints the draws of the race frame, their kinds and the GPU draws made of them.
//
// Every run says whether its cores were quiet: quiet is 1 and the label "quiet cores" when the bare
// frame took at most 10 ms; over that the label says that the cores were busy and that the ratio does
// not count. load_avg is the machine's one-minute load average at the end of the run.
//
// Run: taskset -c 4-7 xvfb-run -a -s "-screen 0 2560x1080x24" taskset -c 4-7 race_draw_bench
#include "bench/program_floor.hpp"
#include "bench/race_bench_fixture.hpp"
#include "gpu/batch_merge.hpp"
#include "gpu/texture_upload.hpp"
#include "gpu/world_mesh.hpp"

#include <SDL3/SDL.h>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <functional>
#include <sched.h>
#include <string>
#include <time.h>
#include <vector>

namespace {

using namespace varn;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t width = 1280;
constexpr std::uint32_t height = 720;
constexpr int block_frames = 10;
constexpr int account_frames = 6;
// A bare clear-and-present over this says that the cores were busy: the frame then waits for the
// cores, not for its own work, and its ratio does not count.
constexpr double busy_bare_ms = 10.0;

// The kinds of draw a race frame is told apart by, in the order the scene emits them.
enum class Kind {
    none,
    horizon,       // sky and horizon models: the movers before the terrain, the sky behind it
    terrain,       // resident terrain and verge geometry
    lines,         // grid lines
    shadows,       // blended dynamic triangles before the first car or scenery model
    scenery,       // resident scenery chunks after the shadows
    models,        // instanced models after the terrain: cars and scenery objects
    effects,       // blended dynamic triangles after the models: lamps, glows, sprites
    overlay,       // 2-D and after-resolve draws
    terrain_first, // the first half of the terrain draws, in the order the scene emits them
    terrain_last,  // the second half
    alpha_test,    // the terrain drawn without its alpha test (a picture change, for measuring only)
    filter,        // the terrain sampled nearest instead of linear (likewise)
    multisample,   // the frame drawn single-sampled
    history,       // the frame drawn without the colour history seed
    second_view,   // the second player's view (split screen): what a second view costs
    sky,           // the horizon's far backdrop alone (drawn behind the opaque world)
    movers,        // the horizon's moving models alone (drawn before the terrain)
    // What a GPU draw costs: these three draw more, not less. The terrain's chunks, one GPU draw as
    // the frame has them, are drawn one GPU draw each:
    draws_apart,    // with no state changed between them (the same picture)
    draws_uniform,  // every other one with another fragment block (a cut-off 1e-6 higher)
    draws_pipeline, // every other one without depth write, another pipeline (for measuring only)
    sky_first,      // the sky drawn first in its view, as before it was moved behind the world
    masked,         // every world draw through the programs with the alpha test (the same picture)
};

char const* kind_name(Kind kind)
{
    static char const* const names[] = {
        "none",        "horizon",       "terrain",        "lines",         "shadows",      "scenery",
        "models",      "effects",       "overlay",        "terrain_first", "terrain_last", "alpha_test",
        "filter",      "multisample",   "history",        "second_view",   "sky",          "movers",
        "draws_apart", "draws_uniform", "draws_pipeline", "sky_first",     "masked"};
    return names[static_cast<int>(kind)];
}

// Whether draw `i` begins the second player's view: split screen clips every draw to its view.
bool second_view_begins(gpu::Frame const& frame, std::size_t i)
{
    return i > 0 && frame.draws[i].clip && frame.draws[i - 1].clip &&
           frame.draws[i].clip != frame.draws[i - 1].clip;
}

// Classifies the draws of one scene frame by where they stand in their view and what they are.
std::vector<Kind> classify(gpu::Frame const& frame)
{
    std::vector<Kind> kinds(frame.draws.size(), Kind::none);
    bool terrain_seen = false;
    bool shadows_seen = false;
    bool models_seen = false;
    for (std::size_t i = 0; i < frame.draws.size(); ++i) {
        if (second_view_begins(frame, i)) {
            terrain_seen = shadows_seen = models_seen = false;
        }
        gpu::DrawBatch const& d = frame.draws[i];
        bool const world = gpu::is_world(d);
        bool const instanced = d.mesh != nullptr && d.first_instance != -1;
        bool const resident = d.mesh != nullptr && d.first_instance == -1;
        Kind kind = Kind::none;
        if (!world || d.after_resolve != 0) {
            kind = Kind::overlay;
        } else if (d.binding.depth_far != 0 || (!terrain_seen && !resident)) {
            kind = Kind::horizon;
        } else if (resident) {
            terrain_seen = true;
            kind = shadows_seen ? Kind::scenery : Kind::terrain;
        } else if (d.binding.lines != 0) {
            kind = Kind::lines;
        } else if (instanced) {
            models_seen = true;
            kind = Kind::models;
        } else if (!models_seen) {
            shadows_seen = shadows_seen || d.binding.blend != 0;
            kind = d.binding.blend != 0 ? Kind::shadows : Kind::terrain;
        } else {
            kind = Kind::effects;
        }
        kinds[i] = kind;
    }
    return kinds;
}

// `source` without the draws of `kind` (the full-screen kinds clear the frame's flag instead).
void filter_frame(gpu::Frame const& source, Kind kind, gpu::Frame& out)
{
    out = source;
    if (kind == Kind::multisample) {
        out.allow_multisample = 0;
        return;
    }
    if (kind == Kind::history) {
        out.kind = varn::gpu::FrameKind::plain;
        return;
    }
    if (kind == Kind::none || kind == Kind::masked) {
        return;
    }
    std::vector<Kind> const kinds = classify(source);
    if (kind == Kind::draws_apart || kind == Kind::draws_uniform || kind == Kind::draws_pipeline) {
        // A chunk's base vertex is not sent for a world draw, but it keeps neighbours from merging.
        // An alpha cut-off 1e-6 higher moves no fragment but one within 1e-6 of it.
        int n = 0;
        for (std::size_t i = 0; i < source.draws.size(); ++i) {
            if (kinds[i] != Kind::terrain) {
                continue;
            }
            bool const odd = n++ % 2 != 0;
            gpu::DrawBatch& d = out.draws[i];
            if (kind == Kind::draws_apart) {
                d.base_vertex = odd ? 1 : 0;
            } else if (kind == Kind::draws_uniform) {
                d.binding.fragment_value += odd ? 1e-6f : 0.0f;
            } else if (odd) {
                d.binding.depth_write = 0;
            }
        }
        return;
    }
    if (kind == Kind::sky_first) {
        // Each view's far backdrop moved to the front of the view's draws.
        out.draws.clear();
        std::size_t begin = 0;
        for (std::size_t i = 1; i <= source.draws.size(); ++i) {
            if (i < source.draws.size() && !second_view_begins(source, i)) {
                continue;
            }
            for (int far = 1; far >= 0; --far) {
                for (std::size_t k = begin; k < i; ++k) {
                    if ((source.draws[k].binding.depth_far != 0) == (far != 0)) {
                        out.draws.push_back(source.draws[k]);
                    }
                }
            }
            begin = i;
        }
        return;
    }
    if (kind == Kind::alpha_test || kind == Kind::filter) {
        for (std::size_t i = 0; i < source.draws.size(); ++i) {
            if (kinds[i] == Kind::terrain) {
                gpu::TextureBinding& b = out.draws[i].binding;
                (kind == Kind::alpha_test ? b.alpha_test : b.linear_filter) = 0;
            }
        }
        return;
    }
    if (kind == Kind::second_view) {
        out.draws.clear();
        bool second = false;
        for (std::size_t i = 0; i < source.draws.size(); ++i) {
            second = second || second_view_begins(source, i);
            if (!second) {
                out.draws.push_back(source.draws[i]);
            }
        }
        return;
    }
    auto const terrain = static_cast<std::size_t>(std::count(kinds.begin(), kinds.end(), Kind::terrain));
    std::size_t terrain_seen = 0;
    out.draws.clear();
    for (std::size_t i = 0; i < source.draws.size(); ++i) {
        bool left_out = kinds[i] == kind;
        if (kinds[i] == Kind::horizon) {
            bool const far = source.draws[i].binding.depth_far != 0;
            left_out = left_out || (kind == Kind::sky && far) || (kind == Kind::movers && !far);
        }
        if (kinds[i] == Kind::terrain) {
            bool const first = terrain_seen++ < terrain / 2;
            left_out =
                left_out || (kind == Kind::terrain_first && first) || (kind == Kind::terrain_last && !first);
        }
        if (!left_out) {
            out.draws.push_back(source.draws[i]);
        }
    }
}

void dump(gpu::Frame const& frame)
{
    std::vector<Kind> const kinds = classify(frame);
    for (std::size_t i = 0; i < frame.draws.size(); ++i) {
        gpu::DrawBatch const& d = frame.draws[i];
        gpu::TextureBinding const& b = d.binding;
        std::fprintf(
            stderr,
            "%3zu %-8s mesh=%d inst=%d x%u dyn=%d count=%u proj=%u tex=%p dt=%d dw=%d blend=%d add=%d at=%d "
            "mip=%d lin=%d bias=%d always=%d\n",
            i, kind_name(kinds[i]), d.mesh != nullptr, d.first_instance, d.instance_count, d.dynamic, d.count,
            d.projection, static_cast<void*>(b.texture), b.depth_test, b.depth_write, b.blend, b.additive,
            b.alpha_test, b.mipmapped, b.linear_filter, b.depth_bias, b.depth_always);
    }
    // The GPU draws the renderer makes of them: each merged run of draws.
    std::span<gpu::DrawBatch const> const draws(frame.draws);
    for (std::size_t i = 0; i < draws.size();) {
        gpu::MergedDraw const merged = gpu::merge_batches(draws, i);
        std::fprintf(stderr, "gpu draw %zu-%zu %s x%u\n", i, merged.end - 1, kind_name(kinds[i]),
                     merged.instance_count);
        i = merged.end;
    }
}

// The one-minute load average, 0 when it cannot be read.
double load_average()
{
    double load = 0.0;
    if (std::FILE* file = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(file, "%lf", &load) != 1) {
            load = 0.0;
        }
        std::fclose(file);
    }
    return load;
}

// Says in the counters and the label whether the cores were quiet enough for the ratio to count.
void report_cores(benchmark::State& state, double bare_ms)
{
    bool const quiet = bare_ms > 0.0 && bare_ms <= busy_bare_ms;
    state.counters["quiet"] = quiet ? 1.0 : 0.0;
    state.counters["load_avg"] = load_average();
    char label[128];
    std::snprintf(label, sizeof label,
                  quiet ? "quiet cores: bare %.2f ms"
                        : "BUSY cores: bare %.2f ms > %.0f ms, ratio does not count",
                  bare_ms, busy_bare_ms);
    state.SetLabel(label);
}

int allowed_cores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
}

// One bare frame: acquire the swapchain, clear it, present; with `copy`, a cleared target of the
// same size is copied to the swapchain instead, as the renderer presents.
void bare_frame(SDL_GPUDevice* device, SDL_Window* window, SDL_GPUTexture* copy)
{
    SDL_GPUCommandBuffer* commands = SDL_AcquireGPUCommandBuffer(device);
    SDL_GPUTexture* swapchain = nullptr;
    Uint32 w = 0;
    Uint32 h = 0;
    if (SDL_WaitAndAcquireGPUSwapchainTexture(commands, window, &swapchain, &w, &h) && swapchain != nullptr) {
        SDL_GPUColorTargetInfo target{};
        target.texture = copy != nullptr ? copy : swapchain;
        target.clear_color = {0.1f, 0.2f, 0.3f, 1.0f};
        target.load_op = SDL_GPU_LOADOP_CLEAR;
        target.store_op = SDL_GPU_STOREOP_STORE;
        SDL_EndGPURenderPass(SDL_BeginGPURenderPass(commands, &target, 1, nullptr));
        if (copy != nullptr) {
            SDL_GPUBlitInfo blit{};
            blit.source.texture = copy;
            blit.source.w = w;
            blit.source.h = h;
            blit.destination.texture = swapchain;
            blit.destination.w = w;
            blit.destination.h = h;
            blit.load_op = SDL_GPU_LOADOP_DONT_CARE;
            blit.filter = SDL_GPU_FILTER_NEAREST;
            SDL_BlitGPUTexture(commands, &blit);
        }
    }
    SDL_SubmitGPUCommandBuffer(commands);
}

// The CPU time of every thread of the process (the driver's rasterizer threads with it), in ms:
// on a shared machine it tells the work of a frame apart from the wait for a core.
double process_cpu_ms()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The CPU time of the process's threads in ms, in three parts: the driver's rasterizer threads
// (named llvmpipe-N), the calling thread, and every other (the driver's queue thread among them).
struct ThreadCpu {
    double raster = 0.0;
    double caller = 0.0;
    double other = 0.0;
};

// Each block's ThreadCpu a frame.
struct ThreadCpuBlocks {
    std::vector<double> raster;
    std::vector<double> caller;
    std::vector<double> other;
};

ThreadCpu thread_cpu_ms()
{
    ThreadCpu cpu;
    DIR* const tasks = opendir("/proc/self/task");
    if (tasks == nullptr) {
        return cpu;
    }
    long const caller = static_cast<long>(gettid());
    while (dirent const* entry = readdir(tasks)) {
        long const tid = std::strtol(entry->d_name, nullptr, 10);
        if (tid <= 0) {
            continue;
        }
        // A thread's CPU clock, by the kernel's encoding of a thread id into a clock id.
        auto const clock = static_cast<clockid_t>((~static_cast<unsigned long>(tid) << 3) | 6);
        timespec t{};
        if (clock_gettime(clock, &t) != 0) {
            continue;
        }
        double const ms = static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
        char name[32] = {};
        std::string const comm = std::string("/proc/self/task/") + entry->d_name + "/comm";
        if (std::FILE* file = std::fopen(comm.c_str(), "r")) {
            if (std::fgets(name, sizeof name, file) == nullptr) {
                name[0] = 0;
            }
            std::fclose(file);
        }
        if (tid == caller) {
            cpu.caller += ms;
        } else if (std::string(name).starts_with("llvmpipe-")) {
            cpu.raster += ms;
        } else {
            cpu.other += ms;
        }
    }
    closedir(tasks);
    return cpu;
}

double median(std::vector<double> values)
{
    if (values.empty()) {
        return 0.0;
    }
    std::sort(values.begin(), values.end());
    std::size_t const n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

void pump_events()
{
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
    }
}

// The textured floor's frame: a clear and one bilinear-filtered quad of `texture` over the window.
gpu::Frame textured_floor_frame(SDL_GPUTexture* texture)
{
    gpu::Frame frame;
    gpu::TextureBinding binding;
    binding.texture = texture;
    binding.linear_filter = 1;
    frame.add_quad(0xffffffffu, 0xff000000u, 0.0f, 0.0f, static_cast<float>(width),
                   static_cast<float>(height), 0.0f, binding);
    return frame;
}

// The floor's texels (floor_texels) in a texture of the renderer.
gpu::TexturePtr floor_texture(gpu::Renderer& renderer)
{
    constexpr auto side = static_cast<std::uint32_t>(bench::floor_side);
    std::vector<std::uint32_t> const pixels = bench::floor_texels();
    gpu::TexturePtr texture = renderer.create_texture(side, side, SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM,
                                                      SDL_GPU_TEXTUREUSAGE_SAMPLER, SDL_GPU_SAMPLECOUNT_1, 1);
    gpu::upload_texture(renderer, texture.get(), pixels.data(), side, side, 1);
    return texture;
}

// One block of race frames, timed from an idle device until the device is idle again. A function of
// its own so that callgrind can count what the main thread spends on race frames alone
// (--collect-atstart=no --toggle-collect='*race_block*'); the driver's threads are counted by the
// difference of two whole runs of different VARN_BENCH_ITERATIONS.
[[gnu::noinline]] void race_block(gpu::Renderer& renderer, std::function<void()> const& draw_race,
                                  std::vector<double>& race_ms, std::vector<double>& race_cpu,
                                  std::vector<double>& submit_ms, ThreadCpuBlocks* threads = nullptr)
{
    SDL_WaitForGPUIdle(renderer.device());
    ThreadCpu const threads_begin = threads != nullptr ? thread_cpu_ms() : ThreadCpu{};
    auto const begin = Clock::now();
    double const cpu_begin = process_cpu_ms();
    for (int i = 0; i < block_frames; ++i) {
        draw_race();
        submit_ms.push_back(static_cast<double>(renderer.statistics().gpu_submit_ns) / 1e6);
    }
    SDL_WaitForGPUIdle(renderer.device());
    race_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count() / block_frames);
    race_cpu.push_back((process_cpu_ms() - cpu_begin) / block_frames);
    if (threads != nullptr) {
        ThreadCpu const end = thread_cpu_ms();
        threads->raster.push_back((end.raster - threads_begin.raster) / block_frames);
        threads->caller.push_back((end.caller - threads_begin.caller) / block_frames);
        threads->other.push_back((end.other - threads_begin.other) / block_frames);
    }
}

// textured_floor.c's frame beside the race window, where the screen is wide enough for both side by
// side: drawn over or under the race window, each would present a picture the X server partly hides.
std::unique_ptr<bench::ProgramFloor> open_program_floor(SDL_Window* race_window)
{
    SDL_Rect screen{};
    if (!SDL_GetDisplayBounds(SDL_GetDisplayForWindow(race_window), &screen) ||
        screen.w < 2 * static_cast<int>(width)) {
        std::fprintf(stderr, "no program floor: the screen is narrower than two windows (2560 pixels)\n");
        return nullptr;
    }
    SDL_SetWindowPosition(race_window, 0, 0);
    return bench::ProgramFloor::open(static_cast<int>(width), static_cast<int>(width),
                                     static_cast<int>(height));
}

// One block of the program's floor frames, timed as race_block times a race block.
void program_floor_block(bench::ProgramFloor& floor, std::vector<double>& ms, std::vector<double>& cpu)
{
    floor.wait_idle();
    auto const begin = Clock::now();
    double const cpu_begin = process_cpu_ms();
    for (int i = 0; i < block_frames; ++i) {
        pump_events();
        floor.draw();
    }
    floor.wait_idle();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count() / block_frames);
    cpu.push_back((process_cpu_ms() - cpu_begin) / block_frames);
}

// `race` false measures the bare frame alone (with the copy when `copy`).
void race_against_bare(benchmark::State& state, bool split, Kind left_out, bool race_frames, bool copy)
{
    auto const fixture =
        bench::RaceWindow::open(state, "VARN race draw benchmark", width, height, 0, 4, split);
    if (!fixture) {
        return;
    }
    SDL_Window* const window = fixture->window;
    gpu::Renderer& renderer = *fixture->renderer;
    test::RaceFrame& race = *fixture->race;
    gpu::TexturePtr const copy_target =
        copy ? renderer.create_texture(width, height, renderer.colour_format(),
                                       SDL_GPU_TEXTUREUSAGE_COLOR_TARGET | SDL_GPU_TEXTUREUSAGE_SAMPLER,
                                       SDL_GPU_SAMPLECOUNT_1, 1)
             : nullptr;
    gpu::TexturePtr const floor = floor_texture(renderer);
    gpu::Frame const floor_frame = textured_floor_frame(floor.get());
    std::unique_ptr<bench::ProgramFloor> const program_floor =
        race_frames ? open_program_floor(window) : nullptr;
    gpu::Frame filtered;
    auto draw_floor = [&] {
        pump_events();
        renderer.draw(floor_frame, false);
    };
    auto draw_race = [&] {
        filter_frame(race.frame(width, height, split), left_out, filtered);
        pump_events();
        if (!renderer.draw(filtered, false)) {
            state.SkipWithError("The window has no swapchain texture");
        }
    };
    // The first frames make the scenery resident and build the pipelines.
    for (int i = 0; i < 5; ++i) {
        draw_race();
        bare_frame(renderer.device(), window, copy_target.get());
        draw_floor();
        if (program_floor) {
            program_floor->draw();
        }
    }
    std::vector<double> program_floor_ms;
    std::vector<double> program_floor_cpu;
    std::vector<double> floor_ms;
    std::vector<double> floor_cpu;
    std::vector<double> unused;
    std::vector<double> race_ms;
    std::vector<double> bare_ms;
    std::vector<double> submit_ms;
    std::vector<double> race_cpu;
    std::vector<double> bare_cpu;
    gpu::FrameStatistics race_statistics;
    ThreadCpuBlocks race_threads;
    ThreadCpuBlocks floor_threads;
    if (race_frames && std::getenv("VARN_BENCH_DUMP") != nullptr) {
        dump(race.frame(width, height, split));
    }
    for (auto _ : state) {
        if (race_frames) {
            race_block(renderer, draw_race, race_ms, race_cpu, submit_ms, &race_threads);
            race_statistics = renderer.statistics();
            race_block(renderer, draw_floor, floor_ms, floor_cpu, unused, &floor_threads);
            if (program_floor) {
                program_floor_block(*program_floor, program_floor_ms, program_floor_cpu);
            }
        }
        SDL_WaitForGPUIdle(renderer.device());
        auto const begin = Clock::now();
        double const cpu_begin = process_cpu_ms();
        for (int i = 0; i < block_frames; ++i) {
            pump_events();
            bare_frame(renderer.device(), window, copy_target.get());
        }
        SDL_WaitForGPUIdle(renderer.device());
        bare_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count() /
                          block_frames);
        bare_cpu.push_back((process_cpu_ms() - cpu_begin) / block_frames);
    }
    double const bare = median(bare_ms);
    state.counters["bare_ms"] = bare;
    state.counters["bare_fps"] = bare > 0.0 ? 1000.0 / bare : 0.0;
    state.counters["bare_cpu_ms"] = median(bare_cpu);
    if (race_frames) {
        double const frame = median(race_ms);
        state.counters["race_ms"] = frame;
        state.counters["race_fps"] = frame > 0.0 ? 1000.0 / frame : 0.0;
        state.counters["submit_ms"] = median(submit_ms);
        state.counters["race_cpu_ms"] = median(race_cpu);
        state.counters["cpu_ratio"] = median(bare_cpu) > 0.0 ? median(race_cpu) / median(bare_cpu) : 0.0;
        state.counters["ratio"] = bare > 0.0 ? frame / bare : 0.0;
        // The states the race frame's pass issued: on this driver each change costs beside its draw.
        gpu::FrameStatistics const& s = race_statistics;
        state.counters["gpu_draws"] = static_cast<double>(s.gpu_draw_calls);
        state.counters["pipeline_binds"] = static_cast<double>(s.gpu_pipeline_binds);
        state.counters["alpha_tested_draws"] = static_cast<double>(s.gpu_alpha_tested_world_draw_calls);
        state.counters["sampler_binds"] = static_cast<double>(s.gpu_sampler_binds);
        state.counters["storage_binds"] = static_cast<double>(s.gpu_storage_buffer_binds);
        state.counters["vertex_pushes"] = static_cast<double>(s.gpu_vertex_uniform_pushes);
        state.counters["fragment_pushes"] = static_cast<double>(s.gpu_fragment_uniform_pushes);
        state.counters["viewports"] = static_cast<double>(s.gpu_viewport_changes);
        double const floor_frame_ms = median(floor_ms);
        state.counters["floor_ms"] = floor_frame_ms;
        state.counters["floor_cpu_ms"] = median(floor_cpu);
        state.counters["floor_ratio"] = floor_frame_ms > 0.0 ? frame / floor_frame_ms : 0.0;
        state.counters["floor_cpu_ratio"] =
            median(floor_cpu) > 0.0 ? median(race_cpu) / median(floor_cpu) : 0.0;
        if (program_floor) {
            double const program_ms = median(program_floor_ms);
            double const program_cpu = median(program_floor_cpu);
            state.counters["program_floor_ms"] = program_ms;
            state.counters["program_floor_cpu_ms"] = program_cpu;
            state.counters["program_floor_ratio"] = program_ms > 0.0 ? frame / program_ms : 0.0;
            state.counters["program_floor_cpu_ratio"] =
                program_cpu > 0.0 ? median(race_cpu) / program_cpu : 0.0;
        }
        // A frame's CPU by thread: the driver's rasterizer threads, the calling thread, the rest
        // (the driver's queue thread).
        state.counters["race_raster_cpu_ms"] = median(race_threads.raster);
        state.counters["race_caller_cpu_ms"] = median(race_threads.caller);
        state.counters["race_queue_cpu_ms"] = median(race_threads.other);
        state.counters["floor_raster_cpu_ms"] = median(floor_threads.raster);
        state.counters["floor_caller_cpu_ms"] = median(floor_threads.caller);
        state.counters["floor_queue_cpu_ms"] = median(floor_threads.other);
    }
    state.counters["cores"] = allowed_cores();
    report_cores(state, bare);
    if (left_out == Kind::none && race_frames) {
        // How many draws of the frame each kind holds, before the renderer merges them.
        std::vector<Kind> const kinds = classify(race.frame(width, height, split));
        for (int k = static_cast<int>(Kind::horizon); k <= static_cast<int>(Kind::overlay); ++k) {
            state.counters[std::string("n_") + kind_name(static_cast<Kind>(k))] =
                static_cast<double>(std::count(kinds.begin(), kinds.end(), static_cast<Kind>(k)));
        }
    }
}

// Every kind left out in turn, with the whole frame and the bare frame between, block by block:
// under a changing load each block is measured beside its neighbours. Counters per kind: ms_<kind>
// a frame without it, cost_<kind> what the whole frame costs more (ms).
void account_frames_of(benchmark::State& state, bool split)
{
    auto const fixture =
        bench::RaceWindow::open(state, "VARN race draw benchmark", width, height, 0, 4, split);
    if (!fixture) {
        return;
    }
    SDL_Window* const window = fixture->window;
    gpu::Renderer& renderer = *fixture->renderer;
    test::RaceFrame& race = *fixture->race;
    if (std::getenv("VARN_BENCH_DUMP") != nullptr) {
        dump(race.frame(width, height, split));
    }
    constexpr int first_kind = static_cast<int>(Kind::horizon);
    constexpr int kinds = static_cast<int>(Kind::masked) + 1;
    // Variants: 0 the whole frame, first_kind..kinds-1 one kind left out, kinds the bare frame,
    // kinds + 1 the bare frame with the copy of a cleared target to the swapchain.
    std::vector<std::vector<double>> ms(kinds + 2);
    std::vector<std::vector<double>> cpu(kinds + 2);
    gpu::TexturePtr const copy_target = renderer.create_texture(
        width, height, renderer.colour_format(),
        SDL_GPU_TEXTUREUSAGE_COLOR_TARGET | SDL_GPU_TEXTUREUSAGE_SAMPLER, SDL_GPU_SAMPLECOUNT_1, 1);
    gpu::Frame filtered;
    auto block = [&](int variant, bool record) {
        SDL_WaitForGPUIdle(renderer.device());
        auto const begin = Clock::now();
        double const cpu_begin = process_cpu_ms();
        for (int i = 0; i < account_frames; ++i) {
            pump_events();
            if (variant >= kinds) {
                bare_frame(renderer.device(), window, variant == kinds ? nullptr : copy_target.get());
                continue;
            }
            filter_frame(race.frame(width, height, split), static_cast<Kind>(variant), filtered);
            if (static_cast<Kind>(variant) != Kind::masked) {
                renderer.draw(filtered, false);
                continue;
            }
            // Textures taken as not opaque keep every alpha test, as before draws went without.
            std::vector<SDL_GPUTexture*> opaque;
            for (gpu::DrawBatch const& d : filtered.draws) {
                if (d.binding.texture != nullptr && renderer.texture_opaque(d.binding.texture)) {
                    opaque.push_back(d.binding.texture);
                    renderer.note_texture_opacity(d.binding.texture, false);
                }
            }
            renderer.draw(filtered, false);
            for (SDL_GPUTexture* texture : opaque) {
                renderer.note_texture_opacity(texture, true);
            }
        }
        SDL_WaitForGPUIdle(renderer.device());
        if (record) {
            ms[static_cast<std::size_t>(variant)].push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - begin).count() / account_frames);
            cpu[static_cast<std::size_t>(variant)].push_back((process_cpu_ms() - cpu_begin) / account_frames);
        }
    };
    for (int variant = 0; variant <= kinds + 1; ++variant) {
        if (variant == 0 || variant >= first_kind) {
            block(variant, false);
        }
    }
    for (auto _ : state) {
        for (int variant = 0; variant <= kinds + 1; ++variant) {
            if (variant == 0 || variant >= first_kind) {
                block(variant, true);
            }
        }
    }
    double const whole = median(ms[0]);
    double const bare = median(ms[kinds]);
    state.counters["ms_whole"] = whole;
    state.counters["ms_bare"] = bare;
    state.counters["ratio"] = bare > 0.0 ? whole / bare : 0.0;
    double const cpu_whole = median(cpu[0]);
    state.counters["cpu_whole"] = cpu_whole;
    state.counters["cpu_bare"] = median(cpu[kinds]);
    // What the copy of the draw target to the swapchain adds to a bare frame.
    state.counters["cost_copy"] = median(ms[kinds + 1]) - bare;
    state.counters["cpu_cost_copy"] = median(cpu[kinds + 1]) - median(cpu[kinds]);
    for (int k = first_kind; k < kinds; ++k) {
        double const without = median(ms[static_cast<std::size_t>(k)]);
        std::string const name = kind_name(static_cast<Kind>(k));
        state.counters["ms_" + name] = without;
        state.counters["cost_" + name] = whole - without;
        state.counters["cpu_cost_" + name] = cpu_whole - median(cpu[static_cast<std::size_t>(k)]);
    }
    state.counters["cores"] = allowed_cores();
    report_cores(state, bare);
}

void account(benchmark::State& state)
{
    account_frames_of(state, false);
}

void account_two_players(benchmark::State& state)
{
    account_frames_of(state, true);
}

void one_player(benchmark::State& state)
{
    race_against_bare(state, false, Kind::none, true, false);
}

void two_players(benchmark::State& state)
{
    race_against_bare(state, true, Kind::none, true, false);
}

void bare_with_copy(benchmark::State& state)
{
    race_against_bare(state, false, Kind::none, false, true);
}

// VARN_BENCH_ITERATIONS sets every benchmark's number of iterations (blocks): a run under callgrind,
// whose instruction counts a busy machine does not disturb, takes a few, and the difference of two
// such runs is the work of the blocks between.
benchmark::IterationCount iterations(benchmark::IterationCount standard)
{
    char const* const given = std::getenv("VARN_BENCH_ITERATIONS");
    long const value = given != nullptr ? std::strtol(given, nullptr, 10) : 0;
    return value > 0 ? value : standard;
}

BENCHMARK(one_player)->Iterations(iterations(30))->Unit(benchmark::kMillisecond);
BENCHMARK(two_players)->Iterations(iterations(30))->Unit(benchmark::kMillisecond);
BENCHMARK(bare_with_copy)->Iterations(iterations(30))->Unit(benchmark::kMillisecond);
BENCHMARK(account)->Iterations(iterations(10))->Unit(benchmark::kMillisecond);
BENCHMARK(account_two_players)->Iterations(iterations(10))->Unit(benchmark::kMillisecond);

} // namespace
