#pragma once
#include "OrvaneHarnessCore/ProjectDetails/ManifestRequirement.h"
#include "OrvaneHarnessCore/ProjectDetails/PackageRule.h"
#include "OrvaneHarnessCore/ProjectDetails/PackageUpdateField.h"
#include "OrvaneHarnessCore/ProjectDetails/SwiftSource.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

namespace orvane {

// The dependency declarations of package manifests ("Package.swift" and its "Package@swift-"
// variants), read as text: a manifest is never run. Nothing here fails: unreadable folders and
// files count as empty.
class PackageManifestText {
public:
    // How a declaration writes its requirement.
    enum class Form { exact, upToNextMajor, upToNextMinor, range, closedRange, branch, revision, path, unknown };

    // One ".package(…)" call of a manifest.
    struct Declaration {
        QString identity;
        QString location; // the address or path as written
        Form form = Form::unknown;
        PackageRule rule;
        QList<SwiftSource::ByteRange> bounds;    // the version literals' contents: one, or lower and upper
        std::optional<SwiftSource::ByteRange> kind; // the word upToNextMajor or upToNextMinor, when written

        bool operator==(const Declaration &) const = default;
    };

    // The declarations of a manifest's UTF-8 text, in source order; calls nested in another call's
    // arguments are not seen on their own. Linear in the text.
    static QList<Declaration> declarations(const QByteArray &text);
    // One call's arguments interpreted; none for a registry package or a call without a location.
    static std::optional<Declaration> declaration(const SwiftSource &source, const QList<SwiftSource::ArgumentGroup> &arguments);
    // The literal `name:` of the manifest's "Package(…)" call; none when the first such call has none.
    static std::optional<QString> packageName(const QByteArray &text);
    // The name the first readable manifest of the package folder gives; none without one.
    static std::optional<QString> packageNameIn(const QString &folder);
    // "Package.swift" first, then its variants by name.
    static QStringList manifestFiles(const QString &folder);
    // Package identity → the requirements on it in the manifests of the given local packages and of
    // the local packages they reach by path, reading at most `limit` folders.
    static QHash<QString, QList<ManifestRequirement>> requirements(const QStringList &folders, int limit);
    // The requirements on `identity` in the manifests of the checkouts (subfolders) of `folder`.
    static QList<ManifestRequirement> checkoutRequirements(const QString &folder, const QString &identity);
    // The manifest with the one declaration of `identity` (path declarations aside) changed by the
    // fields: only the version literals' contents and, when widening, the word upToNextMinor change.
    // Throws HarnessError and changes nothing when a field does not fit what the manifest writes.
    static QString updating(const QString &text, const QString &identity, const QList<PackageUpdatePlanField> &fields);
};

size_t qHash(PackageManifestText::Form form, size_t seed = 0) noexcept;

} // namespace orvane

// Made only of Qt containers and plain values: lists may move declarations with a memory copy.
Q_DECLARE_TYPEINFO(orvane::PackageManifestText::Declaration, Q_RELOCATABLE_TYPE);
