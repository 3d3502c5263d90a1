#pragma once
#include <QtCore/QString>

#include <functional>
#include <optional>

namespace orvane {

// The options a crash-report client is started with.
struct CrashReportOptions {
    QString endpoint; // the project's address on a crash-report service; empty: reports stay local
    QString environment;
    bool attachPersonalData = false;
    bool reportUncaughtExceptions = false;
    bool asyncStackTraces = false;
    bool appHangTracking = false;
    bool captureFailedRequests = false;
    bool networkBreadcrumbs = false;
    double tracesSampleRate = 0;

    bool operator==(const CrashReportOptions &) const = default;
};

// What the application needs of a crash-report client. Used on the main thread.
class CrashReportClient {
public:
    virtual ~CrashReportClient() = default;
    // Starts the client with the options the step fills in.
    virtual void start(const std::function<void(CrashReportOptions &)> &configure) = 0;
    virtual void setTag(const QString &name, const QString &value) = 0;
    // The user of later reports; none clears it.
    virtual void setUser(const std::optional<QString> &userID) = 0;
};

} // namespace orvane
