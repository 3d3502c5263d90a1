#pragma once
#include <QCoro/QCoroTask>
#include <QtCore/QMap>
#include <QtCore/QString>

#include <functional>

namespace orvane {

// Where a model takes the environment of the tools it runs (git, package tools); asked for each run.
using EnvironmentProvider = std::function<QCoro::Task<QMap<QString, QString>>()>;

// The login-shell environment of the process-wide terminal host, so that tools see what the user's
// shell sets up (PATH, credentials' agents); the process environment when the host cannot answer.
QCoro::Task<QMap<QString, QString>> loginEnvironment();

} // namespace orvane
