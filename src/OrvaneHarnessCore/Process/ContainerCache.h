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

    // "Orvane" in the system's temporary folder, fixed for the life of the process.
    static const QString &temporaryRoot();

    bool operator==(const ContainerCache &) const = default;
};

} // namespace orvane
