#pragma once
// The second half of the physical-device self-test: one fixture scenario installed, launched suspended,
// attached, observed and verified on a connected device, with a verified clean-up of every process
// the run started. Everything it sees lands in one session folder.
#include "OrvaneHarnessCore/Build/DeviceIdentity.h"
#include "OrvaneHarnessCore/Process/ManagedProcess.h"
#include "Platform/Cancellation.h"

#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>

namespace orvane {

class DAPClient;
class SessionStore;

enum class FixtureScenario { logging, burst, startupCrash, backgroundCrash, handledError, objectiveCException, normalExit };

namespace fixture {
inline const QString bundleIdentifier = QStringLiteral("devplaceholder.QB7TN2XW.OrvaneFixture");
inline const QString executableName = QStringLiteral("OrvaneFixture");
inline const QString applicationName = QStringLiteral("OrvaneFixture.app");
inline const QString debugLibraryName = QStringLiteral("OrvaneFixture.debug.dylib");
} // namespace fixture

QString toString(FixtureScenario scenario);
std::optional<FixtureScenario> fixtureScenarioFromString(const QString &raw);
QList<FixtureScenario> allFixtureScenarios();
// The events the fixture prints, in marker-sequence order.
QStringList expectedFixtureEvents(FixtureScenario scenario, qint64 count);
// The function a crash scenario crashes in; none for the others.
std::optional<QString> fixtureCrashFunction(FixtureScenario scenario);

struct RunOptions {
    RunOptions(QString deviceName, QUrl application, QUrl output, QString developerDirectory, QString scenario, qint64 count,
               double timeout, qint64 delayMilliseconds);

    const QString &deviceName() const { return m_deviceName; }

    QUrl application;
    QUrl output;
    QString developerDirectory;
    QString scenario;
    qint64 count;
    double timeout;
    qint64 delayMilliseconds;
    std::optional<QString> expectedDeviceUDID;
    std::optional<QUrl> buildAttempt;

    void validate() const;

private:
    QString m_deviceName;
};

// The waits of a run and where its progress lines go; tests shorten the waits and collect the lines.
struct FixtureRunSettings {
    double discoveryTimeout = 25;
    double discoveryPoll = 0.2;
    double observePoll = 0.05;
    double stopWait = 10;
    double snapshotBudget = 30;
    double consoleEndGrace = 5; // the console's last output after the adapter reported the exit
    std::function<void(const QString &line)> progress; // standard output when unset

    void print(const QString &line) const;
};

class FixtureRun {
public:
    FixtureRun(RunOptions options, platform::Cancellation cancellation, FixtureRunSettings settings = {});
    ~FixtureRun();
    FixtureRun(const FixtureRun &) = delete;
    FixtureRun &operator=(const FixtureRun &) = delete;

    // Runs the scenario and returns the session folder; throws HarnessError naming the folder once it exists.
    QUrl run();

    // Writes a stop snapshot to "stops/<label>.json" in the session folder.
    void recordStop(const nlohmann::json &snapshot, const QString &label);

    // Device tool runs with their output journaled under "tool.<label>.<stream>".
    QString runTool(const QStringList &arguments, const QString &label, bool detached, double timeout);
    nlohmann::json runDevicectl(const QStringList &arguments, const QString &label, bool detached, int timeout);
    nlohmann::json deviceProcesses(bool detached);
    // Stores a verified copy of the fixture under its build identity and records that identity.
    QUrl captureApplication();

    const std::shared_ptr<SessionStore> &session() const { return m_session; }

private:
    QUrl execute(FixtureScenario scenario);
    bool stopAbandonedFixtures(const nlohmann::json &listing);
    void terminateOnDevice(qint64 pid, const QString &labelPrefix, bool detached);
    void enterPhase(const QString &phase);
    nlohmann::json waitForStop();
    QStringList cleanUp();
    nlohmann::json request(const QString &command, const nlohmann::json &arguments, double timeout);
    nlohmann::json collectSnapshot(const nlohmann::json &event, bool pauseRequested, const QString &label);

    RunOptions m_options;
    platform::Cancellation m_cancellation;
    FixtureRunSettings m_settings;
    QString m_directory;
    QMap<QString, QString> m_environment;
    QUrl m_sessionsFolder;
    std::shared_ptr<SessionStore> m_session;
    std::optional<DeviceIdentity> m_device;
    std::optional<QUrl> m_installedExecutable;
    std::optional<qint64> m_applicationPID;
    std::shared_ptr<ManagedProcess> m_console;
    std::shared_ptr<DAPClient> m_dap;
    qint64 m_querySequence = 0;
    bool m_launched = false;
    nlohmann::json m_capabilities = nlohmann::json::object();
};

} // namespace orvane
