#pragma once
#include <QtCore/QHashFunctions>
#include <QtCore/QString>
#include <nlohmann/json_fwd.hpp>

#include <string>

namespace orvane {

// One link of a project to a Sentry project in the form every machine understands: the Sentry user, the
// organisation's regional host and the two ids, instead of this machine's connection record.
struct SharedSentryAssociation {
    QString userID;
    QString regionHost;
    QString organizationID;
    QString projectID;

    // All four texts, by canonical equivalence.
    bool operator==(const SharedSentryAssociation &other) const;
};

// Hashes the four texts in field order, in their composed form so that equal values hash alike.
size_t qHash(const SharedSentryAssociation &association, size_t seed = 0) noexcept;

// {"userID":…,"regionHost":…,"organizationID":…,"projectID":…}; all four required.
void appendSyncJson(std::string &out, const SharedSentryAssociation &association);
SharedSentryAssociation sharedSentryAssociationFromJson(const nlohmann::json &json);

} // namespace orvane
