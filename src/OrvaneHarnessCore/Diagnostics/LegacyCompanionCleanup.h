#pragma once
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace orvane {

// Removes what earlier versions installed beside the application: the companion application and its
// two launch agents. Every effect goes through the hooks; run() never throws.
class LegacyCompanionCleanup {
public:
    struct Agent {
        QString label;
        QString plist;
        bool operator==(const Agent &) const = default;
    };

    struct Locations {
        QString application;
        std::vector<Agent> agents;
        QString executableName;

        // "<home>/Applications/Orvane Companion.app" and the agents `label` and `label`.Validation, each
        // with its file in "<home>/Library/LaunchAgents".
        static Locations standard(const QString &home, const QString &label, const QString &executableName);
        bool operator==(const Locations &) const = default;
    };

    struct Outcome {
        enum class Kind { removed, deferred, failed, nothingInstalled };
        Kind kind = Kind::nothingInstalled;
        QStringList removed;
        QString reason;

        static Outcome removedItems(QStringList items) { return {Kind::removed, std::move(items), {}}; }
        static Outcome deferredBecause(QString reason) { return {Kind::deferred, {}, std::move(reason)}; }
        static Outcome failedBecause(QString reason) { return {Kind::failed, {}, std::move(reason)}; }
        static Outcome nothing() { return {}; }
        bool operator==(const Outcome &) const = default;
    };

    struct System {
        std::function<bool()> otherInstanceRunning;
        std::function<bool(const QString &path)> exists;
        std::function<QStringList()> processPaths;
        std::function<std::optional<std::int32_t>(const QString &label)> jobProcess;
        std::function<void(const QString &label)> unload;
        std::function<void(const QString &path)> remove;
        std::function<void(const QString &path)> trash;
        std::function<void(const QString &message)> log;
    };

    static constexpr auto launchctlPath = "/bin/launchctl";
    static constexpr double launchctlTimeout = 15.0;

    // The live hooks. The launch domain is reached through `launchctl` only where that program exists;
    // elsewhere it is empty (no agent runs, unloading does nothing). Without `trash`, items go to the
    // desktop's trash.
    static System live(std::function<bool()> otherInstanceRunning, std::function<void(const QString &)> trash = {},
                       const QString &launchctl = QString::fromLatin1(launchctlPath));

    // The launchctl hooks themselves.
    static std::optional<std::int32_t> launchctlJobProcess(const QString &launchctl, const QString &label, double timeout = launchctlTimeout);
    static void launchctlUnload(const QString &launchctl, const QString &label, double timeout = launchctlTimeout);
    // The "pid = N" line of `launchctl print` output.
    static std::optional<std::int32_t> parseJobProcess(const QString &output);
    // The executables of this user's processes, from /proc.
    static QStringList currentUserProcessPaths();

    LegacyCompanionCleanup(Locations locations, System system) : m_locations(std::move(locations)), m_system(std::move(system)) {}

    const Locations &locations() const { return m_locations; }
    Outcome run() const;

    static QString deferralReason();

private:
    Locations m_locations;
    System m_system;
};

} // namespace orvane
