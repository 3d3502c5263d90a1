#pragma once
#include "OrvaneHarnessCore/Git/GitRequest.h"
#include "OrvaneHarnessCore/Git/GitResponse.h"
#include "OrvanePresentation/Terminals/LoginEnvironment.h"
#include "Platform/Cancellation.h"

#include <QCoro/QCoroTask>
#include <QtCore/QMap>
#include <QtCore/QString>

#include <functional>

namespace orvane {

// How the Git model executes its requests. `execute` gets the calling task's Cancellation, which
// stops the Git command when the task is cancelled.
struct GitServices {
    using Execute = std::function<QCoro::Task<GitResponse>(GitRequest request, platform::Cancellation cancellation)>;
    // The environment Git runs with, asked for every request.
    using Environment = EnvironmentProvider;

    Execute execute;

    // The core Git service on the core's threads, with the environment the provider gives; by default
    // the login-shell environment of the terminal host (loginEnvironment).
    static GitServices production(Environment environment = loginEnvironment);
    // Fails every request with "Remote control does not run Git on this computer.".
    static GitServices refusing();
};

} // namespace orvane
