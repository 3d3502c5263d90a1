#pragma once
#include "Orvane/CrashReportClient.h"
#include "Platform/Bundle.h"

#include <functional>
#include <memory>
#include <optional>

namespace orvane {

// Starts the crash-report client once per process, tags every report with the build's distribution
// channel and keeps the report's user equal to the signed-in account. Main thread only.
class CrashReporting {
public:
    static constexpr auto environmentName = "production";

    // `bundle` gives the bundle information read at start.
    explicit CrashReporting(std::shared_ptr<CrashReportClient> client,
                            std::function<platform::Bundle()> bundle = &platform::Bundle::main);

    // The process's own, recording crashes on this machine.
    static CrashReporting &shared();

    bool started() const { return m_started; }
    const std::optional<QString> &userID() const { return m_userID; }

    // Once: starts the client with the options, tags the scope and applies the remembered user.
    void start();
    void reportUser(std::optional<QString> userID);

    static void configure(CrashReportOptions &options, const QString &environment);
    // "distribution" = the bundle's channel text, or "unknown".
    static void tagScope(CrashReportClient &client, const platform::Bundle &bundle);

private:
    std::shared_ptr<CrashReportClient> m_client;
    std::function<platform::Bundle()> m_bundle;
    bool m_started = false;
    std::optional<QString> m_userID;
};

} // namespace orvane
