#pragma once
// The first half of the physical-device self-test: builds the fixture application for one named
// device in a fresh, recorded build attempt and hands it to a fixture run.
#include "OrvaneHarnessCore/Build/FixtureRun.h"
#include "Platform/Cancellation.h"

#include <QtCore/QByteArray>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>

#include <functional>
#include <optional>

namespace orvane {

class FixtureBuild {
public:
    // Runs a developer tool (its arguments, the tool name first), returning its standard output.
    using Command = std::function<QByteArray(const QStringList &arguments, const QString &label, double timeout)>;

    explicit FixtureBuild(platform::Cancellation cancellation, FixtureRunSettings runSettings = {});
    FixtureBuild(platform::Cancellation cancellation, Command injectedCommand, FixtureRunSettings runSettings = {});

    // Builds the fixture into "<output>/build-attempts/<UUID>" and runs it; returns the run's session
    // folder. Errors after the build record exists carry ". Build record: <path>".
    QUrl run(const RunOptions &options, const QUrl &project, double timeout) const;

private:
    QByteArray runCommand(const QStringList &arguments, const QString &label, double timeout, const QString &attempt,
                          const QString &workingFolder, const QMap<QString, QString> &environment) const;

    platform::Cancellation m_cancellation;
    std::optional<Command> m_injectedCommand;
    FixtureRunSettings m_runSettings;
};

} // namespace orvane
