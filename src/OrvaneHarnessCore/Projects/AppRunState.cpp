/*
 * Gives the run states their texts, reads those texts back, and sorts the states into groups. The
 * switch in toString is the only table of names: from_json goes through appRunStateFromString,
 * which compares the text with toString of each entry in allStates. A new state therefore needs
 * both a case in the switch and an entry in the list.
 */
#include "OrvaneHarnessCore/Projects/AppRunState.h"

#include "OrvaneHarnessCore/Projects/ModelJson.h"

#include <array>

namespace orvane {

namespace {
// A state missing here could still be written but not read back, because appRunStateFromString
// searches only this list.
constexpr std::array allStates{AppRunState::idle,    AppRunState::building, AppRunState::installing,
                               AppRunState::attaching, AppRunState::running,  AppRunState::paused,
                               AppRunState::stopping, AppRunState::exited,   AppRunState::failed};
}

QString toString(AppRunState state)
{
    switch (state) {
    case AppRunState::idle: return QStringLiteral("idle");
    case AppRunState::building: return QStringLiteral("building");
    case AppRunState::installing: return QStringLiteral("installing");
    case AppRunState::attaching: return QStringLiteral("attaching");
    case AppRunState::running: return QStringLiteral("running");
    case AppRunState::paused: return QStringLiteral("paused");
    case AppRunState::stopping: return QStringLiteral("stopping");
    case AppRunState::exited: return QStringLiteral("exited");
    case AppRunState::failed: return QStringLiteral("failed");
    }
    // Reached only by a value that no case names; the result is then a null string.
    return {};
}

std::optional<AppRunState> appRunStateFromString(const QString &text)
{
    for (AppRunState state : allStates) {
        if (toString(state) == text) return state;
    }
    return std::nullopt;
}

bool isFinished(AppRunState state)
{
    return state == AppRunState::exited || state == AppRunState::failed;
}

// stopping falls to the default with idle, exited and failed, so a stopping run is neither active
// nor finished.
bool isActive(AppRunState state)
{
    switch (state) {
    case AppRunState::building:
    case AppRunState::installing:
    case AppRunState::attaching:
    case AppRunState::running:
    case AppRunState::paused: return true;
    default: return false;
    }
}

bool isRunning(AppRunState state)
{
    return state == AppRunState::running;
}

bool isPaused(AppRunState state)
{
    return state == AppRunState::paused;
}

void to_json(nlohmann::json &j, AppRunState state)
{
    j = toString(state);
}

void from_json(const nlohmann::json &j, AppRunState &state)
{
    const auto value = appRunStateFromString(j.get<QString>());
    // The dereference below relies on this call not returning.
    if (!value) modeljson::failUnknownValue(j, "AppRunState");
    state = *value;
}

} // namespace orvane
