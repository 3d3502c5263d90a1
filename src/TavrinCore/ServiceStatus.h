#pragma once
#include "TavrinCore/ClientIdentity.h"

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <nlohmann/json.hpp>

#include <optional>

namespace tavrin {

// The service's answer to a health request or check-in.
struct ServiceStatus {
    std::optional<QString> service;
    std::optional<QString> project;
    std::optional<QString> productionVersion;
    std::optional<QString> minimumVersion;
    std::optional<bool> isPrerelease;
    std::optional<bool> isDeprecated;
    bool isAppReview = false;
    bool accountConfigured = false;
    bool diagnosticsEnabled = true;

    // The status re-evaluated for another running version. A status without a prerelease verdict
    // gets no verdicts at all.
    ServiceStatus versionCheck(const QString &appVersion) const;

    bool operator==(const ServiceStatus &) const = default;
};

void to_json(nlohmann::json &j, const ServiceStatus &status);
void from_json(const nlohmann::json &j, ServiceStatus &status);

// The last status seen, with the client it was seen for.
struct ServiceSnapshot {
    ServiceStatus status;
    QString bundleID;
    QString appVersion;
    DistributionChannel channel;
    QDateTime checkedAt;

    struct Evaluation {
        ServiceStatus status;
        // The status was re-evaluated because the running version changed.
        bool reevaluated = false;
        bool operator==(const Evaluation &) const = default;
    };

    // Nothing when the snapshot was taken for another bundle or channel.
    std::optional<Evaluation> statusFor(const ClientIdentity &client) const;

    bool operator==(const ServiceSnapshot &) const = default;
};

// "checkedAt" is a number of seconds since 2001-01-01T00:00:00Z, with fractions.
void to_json(nlohmann::json &j, const ServiceSnapshot &snapshot);
void from_json(const nlohmann::json &j, ServiceSnapshot &snapshot);

} // namespace tavrin
