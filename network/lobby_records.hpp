#pragma once

// RosterEntry, LobbySettings and JoinRequest live with the session record in the front-end model,
// the lowest library that reads them.
#include "network/linkup_session.hpp"
