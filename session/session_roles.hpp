#pragma once

namespace varn {

class SceneSession;
class SessionInput;
class SessionLoop;
class SessionOutcome;
class SessionPause;
class SessionProbe;
class SessionViewProbe;

// One scene session by its roles, so that its holder hands each caller the roles it takes and
// nobody else needs the whole class; all null without a session.
struct SessionRoles {
    SessionRoles() = default;
    SessionRoles(SceneSession* session) noexcept; // null: no session
    SessionRoles(SceneSession& session) noexcept;

    explicit operator bool() const noexcept { return loop != nullptr; }

    SessionLoop* loop = nullptr;
    SessionInput* input = nullptr;
    SessionPause* pause = nullptr;
    SessionOutcome* outcome = nullptr;
    SessionProbe const* probe = nullptr;
    SessionViewProbe const* view_probe = nullptr;
};

// The roles that only read a session, as the traces take them; all null without a session.
struct SessionReadRoles {
    SessionReadRoles() = default;
    SessionReadRoles(SceneSession const* session) noexcept; // null: no session
    SessionReadRoles(SceneSession const& session) noexcept;
    SessionReadRoles(SessionRoles const& roles) noexcept
        : probe(roles.probe), view_probe(roles.view_probe), outcome(roles.outcome)
    {
    }

    explicit operator bool() const noexcept { return probe != nullptr; }

    SessionProbe const* probe = nullptr;
    SessionViewProbe const* view_probe = nullptr;
    SessionOutcome const* outcome = nullptr;
};

} // namespace varn
