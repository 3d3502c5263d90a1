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
    bool quitting() const { return m_quitting; }
    // Marks the model quitting, cancels its tasks and awaits them.
    QCoro::Task<> shutdown();

Q_SIGNALS:
    void quittingChanged();

private:
    const EnvironmentProvider m_environment;
    bool m_quitting = false;
};

} // namespace orvane
