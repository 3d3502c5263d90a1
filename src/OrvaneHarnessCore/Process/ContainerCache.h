#pragma once
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace orvane {

struct ProjectContainer;
struct Toolchain;

// The cache folder of one project container with one developer folder: DerivedData, cloned packages,
// listings and icons. Another Xcode gets another folder, so two versions never share DerivedData.
struct ContainerCache {
    QString directory;

    ContainerCache() = default;
    ContainerCache(const ProjectContainer &container, const Toolchain &toolchain, const QString &cacheRoot);

    // "-derivedDataPath <dir>/<purpose>/DerivedData -clonedSourcePackagesDirPath <dir>/SourcePackages"
    QStringList buildArguments(const QString &purpose) const;

    // Throws HarnessError when the folder lies on a volume under /Volumes that is not mounted.
    static void checkVolumeMounted(const QString &folder);

    // The per-user cache root "Orvane" in $XDG_CACHE_HOME (when absolute, else ~/.cache), fixed for the
    // life of the process and made private (preparePrivateRoot) on first use when it can be. The shared
    // temporary folder is not used: another user could plant lock files and checkouts there.
    static const QString &temporaryRoot();
    // Creates the folder owner-only (0700) with any missing parents, or makes an existing one so. Throws
    // HarnessError when it is not a real folder or belongs to another user.
    static void preparePrivateRoot(const QString &root);

    bool operator==(const ContainerCache &) const = default;
};

} // namespace orvane
