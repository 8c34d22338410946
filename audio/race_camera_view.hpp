#pragma once

#include <cstdint>

namespace varn {

// The views of a local player's race camera. The numbers are the views' own: traces print them and
// the car sounds' tables are laid out by them.
enum class RaceCameraView : std::uint16_t {
    camera0 = 0,   // placed on the horizon's camera actor (the helicopter), or the trackside camera
    cockpit = 1,   // the driver's eye
    follow = 2,    // behind and above the car along the chase heading
    far_chase = 3, // farther behind with a flatter pitch, or the raised overhead view
    near = 4,      // fixed to the car body
    rear = 5,      // looking backwards while the rear-view input is held
};

inline constexpr std::uint16_t view_number(RaceCameraView view) noexcept
{
    return static_cast<std::uint16_t>(view);
}

// A value the enumeration names (a view read from outside may not be).
inline constexpr bool is_named_view(RaceCameraView view) noexcept
{
    return view_number(view) <= view_number(RaceCameraView::rear);
}

// Every view but the cockpit: the car is seen from outside its cabin.
inline constexpr bool is_outside_view(RaceCameraView view) noexcept
{
    return view != RaceCameraView::cockpit;
}

// Every view that follows the player's car (all but Camera0).
inline constexpr bool is_car_view(RaceCameraView view) noexcept
{
    return view != RaceCameraView::camera0;
}

// The views placed by the race transform around the car (all but Camera0 and the cockpit).
inline constexpr bool uses_race_transform(RaceCameraView view) noexcept
{
    return is_car_view(view) && is_outside_view(view);
}

// The near and rear eyes, which lie within the car's body.
inline constexpr bool is_eye_in_body(RaceCameraView view) noexcept
{
    return view == RaceCameraView::near || view == RaceCameraView::rear;
}

// The chase views, follow and far chase, which the car sounds hear with their in-car samples.
inline constexpr bool is_chase_view(RaceCameraView view) noexcept
{
    return view == RaceCameraView::follow || view == RaceCameraView::far_chase;
}

// How the race sounds hear a view, each class with gains of its own: from behind the car (follow),
// from afar (Camera0 and the far chase) or from close by (the cockpit and the eyes in the body). A
// view joins its class here: a view without its case does not compile.
enum class ListeningClass : std::uint8_t { follow, distant, close };

inline constexpr ListeningClass listening_class(RaceCameraView view) noexcept
{
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wswitch"
    switch (view) {
    case RaceCameraView::follow:
        return ListeningClass::follow;
    case RaceCameraView::camera0:
    case RaceCameraView::far_chase:
        return ListeningClass::distant;
    case RaceCameraView::cockpit:
    case RaceCameraView::near:
    case RaceCameraView::rear:
        return ListeningClass::close;
    }
#pragma GCC diagnostic pop
    return ListeningClass::close; // a view the enumeration does not name
}

// Camera0 and the far chase, from which the car sounds are heard at their distant gains.
inline constexpr bool is_distant_view(RaceCameraView view) noexcept
{
    return listening_class(view) == ListeningClass::distant;
}

// One value for each listening class, as a sound's gain tables give them.
template <typename T> struct ListeningValues {
    T follow;
    T distant;
    T close;

    constexpr T of(ListeningClass heard) const noexcept
    {
        return heard == ListeningClass::follow ? follow : heard == ListeningClass::distant ? distant : close;
    }
    constexpr T of(RaceCameraView view) const noexcept { return of(listening_class(view)); }
};

} // namespace varn
