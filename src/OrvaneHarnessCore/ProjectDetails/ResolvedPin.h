#pragma once
#include "OrvaneHarnessCore/ProjectDetails/PackageVersion.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace orvane {

// One pin of "Package.resolved", in either shape of the file.
struct ResolvedPin {
    QString identity; // lower case, never empty
    QString location; // empty when the pin gives none
    std::optional<PackageVersion> version;
    std::optional<QString> versionText; // exactly as written
    std::optional<QString> revision;
    std::optional<QString> branch;

    // The pins in file order; a missing file gives none. Throws the read error, the platform's JSON
    // error, or HarnessError "Package.resolved is not a JSON object.".
    static QList<ResolvedPin> read(const QString &path);
    // None when no identity can be found.
    static std::optional<ResolvedPin> fromPin(const nlohmann::json &pin);
    // The identity the rewrite matches; empty when none can be found.
    static QString identityOfPin(const nlohmann::json &pin);
    // The file re-encoded without the pins of `identities` (pretty, keys sorted, "/" unescaped, one
    // final line feed); "originHash" goes when any identity is given.
    static QByteArray rewrite(const QByteArray &bytes, const QSet<QString> &identities);

    bool operator==(const ResolvedPin &) const = default;
};

} // namespace orvane
