/*
 * Plays wheel force commands on an SDL haptic device. open wraps the device in a sink and hands
 * back a WheelHaptics only if it supports a constant or a sine force; apply then turns each
 * command into an SDL effect. One constant and one sine effect are created on first use and
 * updated afterwards, with a negative id meaning not created yet. start and stop switch the
 * autocenter force around this, and stop also halts both effects.
 */
#include "input/wheel_haptics.hpp"

#include <SDL3/SDL_haptic.h>
#include <algorithm>

namespace varn {
namespace {

// Owns the opened haptic handle and closes it on destruction. Copying is deleted because two
// copies would close the same handle twice.
class SDLSink final : public WheelHapticSink {
  public:
    explicit SDLSink(SDL_Haptic* haptic) : close_(&SDL_CloseHaptic), haptic_(haptic) {}
    ~SDLSink() override { close_(haptic_); }
    SDLSink(SDLSink const&) = delete;
    SDLSink& operator=(SDLSink const&) = delete;

    std::uint32_t features() const override { return SDL_GetHapticFeatures(haptic_); }
    int axis_count() const override { return SDL_GetNumHapticAxes(haptic_); }
    bool set_autocenter(int percent) override { return SDL_SetHapticAutocenter(haptic_, percent); }
    int create_effect(SDL_HapticEffect const& effect) override
    {
        return SDL_CreateHapticEffect(haptic_, &effect);
    }
    bool update_effect(int id, SDL_HapticEffect const& effect) override
    {
        return SDL_UpdateHapticEffect(haptic_, id, &effect);
    }
    bool run_effect(int id) override { return SDL_RunHapticEffect(haptic_, id, 1); }
    bool stop_effect(int id) override { return SDL_StopHapticEffect(haptic_, id); }
    void destroy_effect(int id) override { SDL_DestroyHapticEffect(haptic_, id); }

  private:
    void (*close_)(SDL_Haptic*);
    SDL_Haptic* haptic_;
};

Uint32 effect_length(std::uint32_t length_us) noexcept
{
    if (length_us == wheel_endless) {
        return SDL_HAPTIC_INFINITY;
    }
    // SDL takes milliseconds: 50000 becomes 50. Lengths under 2000 microseconds give 1, so a short
    // effect does not round down to zero length.
    return length_us < 2000 ? 1 : length_us / 1000;
}

// -10000..10000 onto SDL's signed 16-bit range, truncating toward zero.
Sint16 effect_level(std::int32_t magnitude) noexcept
{
    // Clamping comes first, which keeps the product within 32 bits; 5000 gives 16383.
    return static_cast<Sint16>(std::clamp(magnitude, -10000, 10000) * 32767 / 10000);
}

} // namespace

WheelHaptics::WheelHaptics(std::unique_ptr<WheelHapticSink> sink) : sink_(std::move(sink)) {}

WheelHaptics::~WheelHaptics()
{
    if (!sink_) {
        return;
    }
    // The effects are halted, then destroyed, while the sink is still alive; the sink member goes
    // after this body and closes the device last.
    stop();
    if (constant_id_ >= 0) {
        sink_->destroy_effect(constant_id_);
    }
    if (sine_id_ >= 0) {
        sink_->destroy_effect(sine_id_);
    }
}

std::unique_ptr<WheelHaptics> WheelHaptics::open(SDL_Joystick* joystick)
{
    if (joystick == nullptr || !SDL_IsJoystickHaptic(joystick)) {
        return nullptr;
    }
    SDL_Haptic* const haptic = SDL_OpenHapticFromJoystick(joystick);
    if (haptic == nullptr) {
        return nullptr;
    }
    auto haptics = std::make_unique<WheelHaptics>(std::make_unique<SDLSink>(haptic));
    // Returning null destroys the object and its sink, which closes the device opened above.
    if (!haptics->usable()) {
        return nullptr;
    }
    return haptics;
}

bool WheelHaptics::usable() const noexcept
{
    // Either force is enough here, so apply has to check again for the one a command needs.
    return sink_ && (sink_->features() & (SDL_HAPTIC_CONSTANT | SDL_HAPTIC_SINE)) != 0;
}

void WheelHaptics::start()
{
    if (started_ || !sink_) {
        return;
    }
    started_ = true;
    if ((sink_->features() & SDL_HAPTIC_AUTOCENTER) != 0) {
        // Remembers whether the call succeeded, so that stop resets autocenter only where it was
        // really set.
        autocenter_set_ = sink_->set_autocenter(100);
    }
}

void WheelHaptics::stop()
{
    if (!sink_) {
        return;
    }
    if (autocenter_set_) {
        sink_->set_autocenter(0);
        autocenter_set_ = false;
    }
    started_ = false;
    // The ids survive a stop, so a later apply updates the same effects instead of creating new
    // ones.
    if (constant_id_ >= 0) {
        sink_->stop_effect(constant_id_);
    }
    if (sine_id_ >= 0) {
        sink_->stop_effect(sine_id_);
    }
}

bool WheelHaptics::play(int& slot, SDL_HapticEffect const& effect)
{
    // A failed creation leaves the slot negative, and the next command tries again. A failed
    // update keeps the id but stops the effect, so the old force does not run on. The caller must
    // have checked sink_.
    if (slot < 0) {
        slot = sink_->create_effect(effect);
    } else if (!sink_->update_effect(slot, effect)) {
        sink_->stop_effect(slot);
        return false;
    }
    if (slot < 0) {
        return false;
    }
    if (!sink_->run_effect(slot)) {
        sink_->stop_effect(slot);
        return false;
    }
    return true;
}

bool WheelHaptics::apply(WheelHapticCommand const& command)
{
    if (!sink_) {
        return false;
    }
    // Handled before any feature check, so a stop works whatever forces the device supports.
    if (command.kind == WheelHapticKind::stop_all) {
        stop();
        return true;
    }
    if (command.kind == WheelHapticKind::stop_vibration) {
        if (sine_id_ >= 0) {
            sink_->stop_effect(sine_id_);
        }
        return true;
    }
    // SDL_HapticEffect is a union; zeroing it leaves the fields not set below, such as delay and
    // envelope, at 0.
    SDL_HapticEffect effect{};
    if (command.kind == WheelHapticKind::push) {
        if ((sink_->features() & SDL_HAPTIC_CONSTANT) == 0) {
            return false;
        }
        effect.type = SDL_HAPTIC_CONSTANT;
        SDL_HapticConstant& c = effect.constant;
        c.type = SDL_HAPTIC_CONSTANT;
        c.length = effect_length(command.length_us);
        Sint16 const level = effect_level(command.magnitude);
        if (sink_->axis_count() == 1) {
            // A wheel turns only sideways: the push's side gives the sign, a lengthways push nothing.
            c.direction.type = SDL_HAPTIC_STEERING_AXIS;
            c.level = command.x > 0 ? level : command.x < 0 ? static_cast<Sint16>(-level) : Sint16{0};
        } else {
            c.direction.type = SDL_HAPTIC_CARTESIAN;
            // A push without a direction falls back to the sideways axis, since a zero vector
            // points nowhere.
            bool const none = command.x == 0 && command.y == 0;
            c.direction.dir[0] = none ? 1 : command.x;
            c.direction.dir[1] = none ? 0 : command.y;
            c.level = level;
        }
        return play(constant_id_, effect);
    }
    if ((sink_->features() & SDL_HAPTIC_SINE) == 0) {
        return false;
    }
    effect.type = SDL_HAPTIC_SINE;
    SDL_HapticPeriodic& p = effect.periodic;
    p.type = SDL_HAPTIC_SINE;
    p.direction.type = SDL_HAPTIC_STEERING_AXIS;
    p.length = effect_length(command.length_us);
    // Microseconds become whole milliseconds, held to 1..65535 to fit the 16-bit field: 94464
    // gives 94, and a negative period gives 1.
    p.period = static_cast<Uint16>(command.period_us < 1000 ? 1 : std::min(command.period_us / 1000, 65535));
    p.magnitude = effect_level(command.magnitude);
    // Strip and rough-ground vibrations share this slot, so the newer command replaces the one
    // running.
    return play(sine_id_, effect);
}

} // namespace varn
