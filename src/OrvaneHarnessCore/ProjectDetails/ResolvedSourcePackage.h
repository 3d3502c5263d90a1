#pragma once
#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

namespace orvane {

// One package of the "Resolved source packages:" section that package resolution prints.
struct ResolvedSourcePackage {
    QString name;
    QString location;            // address or folder, as printed
    std::optional<QString> state; // after the last " @ "; none for a local package

    // None when the output has no section heading; an empty list for an empty section.
    static std::optional<QList<ResolvedSourcePackage>> parse(const QString &output);
    // The identity of the address for a package with a state, else the folder's name in lower case.
    QString identity() const;

    bool operator==(const ResolvedSourcePackage &) const = default;
};

} // namespace orvane
