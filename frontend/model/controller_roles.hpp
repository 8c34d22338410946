#pragma once

namespace varn::frontend {

class ChampionshipFlow;
class ControllerProbe;
class ControllerView;
class FrontendLoop;
class LinkupControls;
class SaveExchange;

// One controller by its roles, for an owner that hands each of its callers the one that caller
// needs; all null without a controller.
struct ControllerRoles {
    ControllerView const* view = nullptr;
    FrontendLoop* loop = nullptr;
    SaveExchange* saves = nullptr;
    ChampionshipFlow* championship = nullptr;
    LinkupControls* linkup = nullptr;
    ControllerProbe* probe = nullptr; // for tests
};

} // namespace varn::frontend
