#pragma once
#include "OrvanePresentation/Terminals/LoginEnvironment.h"
#include "Platform/AsyncModel.h"

namespace orvane {

// The project details model of the window. This build shows no project details pane yet.
class AppProjectDetails final : public platform::AsyncModel {
    Q_OBJECT
public:
    // `environment` is what release look-ups and dependency updates run with.
    explicit AppProjectDetails(EnvironmentProvider environment = loginEnvironment, QObject *parent = nullptr);
    ~AppProjectDetails() override;

    const EnvironmentProvider &environment() const { return m_environment; }

private:
    const EnvironmentProvider m_environment;
};

} // namespace orvane
