/*
 * Converts the service's status and its stored snapshot to and from JSON, and decides what a
 * stored status means for the client now running. statusFor() first checks that the snapshot
 * belongs to the client, then returns the status as stored or has versionCheck() work out the
 * verdicts again from the stored version limits. A snapshot's JSON nests that of its status.
 */
#include "TavrinCore/ServiceStatus.h"

#include "TavrinCore/JsonFields.h"
#include "TavrinCore/VersionNumber.h"


#include <cmath>

namespace tavrin {

using namespace jsonfields;

ServiceStatus ServiceStatus::versionCheck(const QString &appVersion) const
{
    ServiceStatus checked = *this;
    // Tests whether a verdict is present, not whether it is true: a stored `false` is still
    // re-evaluated below.
    if (!isPrerelease) {
        checked.isDeprecated = std::nullopt;
        return checked;
    }
    // Only the two verdicts change; the versions they are judged by stay as the service sent them.
    checked.isPrerelease = VersionNumber::isPrerelease(appVersion, productionVersion);
    checked.isDeprecated = VersionNumber::isDeprecated(appVersion, minimumVersion);
    return checked;
}

void to_json(nlohmann::json &j, const ServiceStatus &status)
{
    j = nlohmann::json::object();
    putOptional(j, "service", status.service);
    putOptional(j, "project", status.project);
    putOptional(j, "productionVersion", status.productionVersion);
    putOptional(j, "minimumVersion", status.minimumVersion);
    putOptional(j, "isPrerelease", status.isPrerelease);
    putOptional(j, "isDeprecated", status.isDeprecated);
    j["isAppReview"] = status.isAppReview;
    j["accountConfigured"] = status.accountConfigured;
    j["diagnosticsEnabled"] = status.diagnosticsEnabled;
}

void from_json(const nlohmann::json &j, ServiceStatus &status)
{
    ServiceStatus read;
    read.service = optionalText(j, "service");
    read.project = optionalText(j, "project");
    read.productionVersion = optionalText(j, "productionVersion");
    read.minimumVersion = optionalText(j, "minimumVersion");
    read.isPrerelease = optionalBool(j, "isPrerelease");
    read.isDeprecated = optionalBool(j, "isDeprecated");
    // The defaults repeat those of the struct, so absent flags read like a newly made status.
    // Diagnostics stay on unless the service turns them off.
    read.isAppReview = optionalBool(j, "isAppReview").value_or(false);
    read.accountConfigured = optionalBool(j, "accountConfigured").value_or(false);
    read.diagnosticsEnabled = optionalBool(j, "diagnosticsEnabled").value_or(true);
    status = std::move(read);
}

std::optional<ServiceSnapshot::Evaluation> ServiceSnapshot::statusFor(const ClientIdentity &client) const
{
    if (bundleID != client.bundleID || channel != client.channel) return std::nullopt;
    // Versions are compared as text, so "1.0" and "1.0.0" count as different and lead to a
    // re-evaluation.
    if (appVersion == client.version) return Evaluation{status, false};
    return Evaluation{status.versionCheck(client.version), true};
}

namespace {
// 2001-01-01T00:00:00Z in milliseconds since the Unix epoch.
constexpr qint64 referenceDateMSecs = 978307200000LL;
// Far beyond any real time stamp, and well inside what QDateTime and qint64 milliseconds hold.
constexpr double largestReferenceSeconds = 1e14;
} // namespace

void to_json(nlohmann::json &j, const ServiceSnapshot &snapshot)
{
    j = nlohmann::json::object();
    j["status"] = snapshot.status;
    j["bundleID"] = snapshot.bundleID;
    j["appVersion"] = snapshot.appVersion;
    j["channel"] = snapshot.channel;
    // Half a second after the reference date is written as 0.5; earlier times come out negative.
    j["checkedAt"] = static_cast<double>(snapshot.checkedAt.toMSecsSinceEpoch() - referenceDateMSecs) / 1000.0;
}

void from_json(const nlohmann::json &j, ServiceSnapshot &snapshot)
{
    ServiceSnapshot read;
    read.status = j.at("status").get<ServiceStatus>();
    read.bundleID = requiredText(j, "bundleID");
    read.appVersion = requiredText(j, "appVersion");
    read.channel = j.at("channel").get<DistributionChannel>();
    const nlohmann::json &checkedAt = j.at("checkedAt");
    if (!checkedAt.is_number())
        throw nlohmann::json::type_error::create(302, std::string("type must be number, but is ") + checkedAt.type_name(), &checkedAt);
    const double seconds = checkedAt.get<double>();
    // Has to come before the conversion: 1e14 seconds are 1e17 milliseconds, which fit in 64 bits,
    // while a much larger or non-finite number would make llround() meaningless.
    if (!std::isfinite(seconds) || std::fabs(seconds) > largestReferenceSeconds)
        throw nlohmann::json::out_of_range::create(406, "date out of range", &checkedAt);
    // Rounding restores the millisecond that was written even when the product lands just below a
    // whole number; truncating would lose one.
    read.checkedAt = QDateTime::fromMSecsSinceEpoch(referenceDateMSecs + std::llround(seconds * 1000.0), Qt::UTC);
    snapshot = std::move(read);
}

} // namespace tavrin
