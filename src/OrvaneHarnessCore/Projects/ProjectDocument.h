#pragma once
#include "OrvaneHarnessCore/Projects/OpenStepPlist.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>

#include <functional>
#include <optional>

namespace orvane {

// One "project.pbxproj", read to find where a target's app icon lives: the icon name from the
// target's build settings, then an icon set or icon document of that name among the files of its
// resources phase and the synchronised folders that belong to it. Never changes the project.
class ProjectDocument {
public:
    struct IconSource {
        enum class Kind { iconSet, composer };
        Kind kind = Kind::iconSet;
        QUrl url;     // the ".appiconset" or ".icon" folder
        QString name; // the icon name; only for an icon document

        static IconSource iconSet(QUrl url) { return {Kind::iconSet, std::move(url), {}}; }
        static IconSource composer(QUrl url, QString name) { return {Kind::composer, std::move(url), std::move(name)}; }
        bool operator==(const IconSource &) const = default;
    };

    // Asked before an item of a synchronised folder is used.
    using Membership = std::function<bool()>;

    // Reads "project.pbxproj" inside the ".xcodeproj" folder. Read and parse errors pass through;
    // a top level without an "objects" table of dictionaries or a "rootObject" text throws
    // HarnessError "Unsupported project metadata in <name>.xcodeproj".
    explicit ProjectDocument(const QUrl &projectURL);

    // The objects table: identifier to dictionary, in file order.
    const OpenStepValue &objects() const { return m_objects; }
    // The source root: the folder holding the ".xcodeproj", extended by the root's "projectDirPath".
    const QUrl &directory() const { return m_directory; }
    // For every identifier listed as a child, the object listing it.
    const QHash<QString, QString> &parents() const { return m_parents; }

    // Never throws; nothing when the target has no icon. An icon document beats any icon set.
    std::optional<IconSource> iconSource(const QString &targetID) const;
    // Every icon document and icon set of the target's icon name, in the order they were found.
    QList<IconSource> iconSources(const QString &targetID) const;
    // The first non-empty ASSETCATALOG_COMPILER_APPICON_NAME without "$" of the target's own
    // configurations, "Debug" first; else "AppIcon".
    QString appIconName(const OpenStepValue &target) const;
    // The location of a file, folder or group; nothing for an unknown object, another source tree, or
    // a chain of parents that loops.
    std::optional<QUrl> fileURL(const QString &id) const;

    // The same for any objects table: `parents` as parentsOf gives it, `directory` the source root.
    static std::optional<QUrl> fileURL(const OpenStepValue &objects, const QHash<QString, QString> &parents, const QUrl &directory,
                                       const QString &id);
    // For every identifier listed as a child in the objects table, the object listing it.
    static QHash<QString, QString> parentsOf(const OpenStepValue &objects);
    // The folder holding the ".xcodeproj" extended by the project object's "projectDirPath".
    static QUrl sourceRoot(const QString &projectPath, const OpenStepValue *projectObject);

    // The icon document at `location`, or the icon sets inside the asset catalog at it, shallowest first.
    static QList<IconSource> iconSourcesAt(const QUrl &location, const QString &name, const Membership &membership = {});
    // A catalog or icon document of the resources phase, or the ones found in a folder there.
    static QList<IconSource> iconSourcesInResource(const QUrl &resource, const QString &name);
    // The same in a synchronised folder, keeping only the items that belong to the target.
    static QList<IconSource> iconSourcesInSynchronizedGroup(const QUrl &group, const QString &name, const QSet<QString> &exceptions,
                                                            const QSet<QString> &groups, const QString &groupID);
    // Whether an item (its path components below the group's folder) belongs to the target: the
    // group's own membership, reversed when the item or a folder above it is a membership exception.
    static bool isMember(const QStringList &components, const QSet<QString> &exceptions, const QSet<QString> &groups,
                         const QString &groupID);

    // A folder walk examines at most this many entries less one.
    static constexpr int walkLimit = 20'000;

private:
    const OpenStepValue *object(const QString &id) const;

    OpenStepValue m_objects;
    QUrl m_directory;
    QHash<QString, QString> m_parents;
};

} // namespace orvane
