#pragma once
// The cloned-packages folder of package resolution ("SourcePackages": "workspace-state.json" and
// "checkouts"): what resolution remembers of packages, forgotten for the packages an update releases.
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace orvane::PackageCheckoutCache {

// Drops the records and checkout folders of the identities (any case). An unreadable state is removed
// so resolution can continue; throws only when the cleaned state cannot be produced or written.
void forgetCachedCheckouts(const QString &sourcePackages, const QStringList &identities);
// Removes a state that cannot be read, logging the outcome. Never throws.
void discard(const QString &sourcePackages);
// Removes one folder directly inside "checkouts"; anything leading elsewhere is refused. True when removed.
bool removeCheckout(const QString &sourcePackages, const QString &subpath);

} // namespace orvane::PackageCheckoutCache
