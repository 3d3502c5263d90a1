#pragma once
#include "OrvaneHarnessCore/ProjectDetails/DependencyOffer.h"
#include "OrvaneHarnessCore/ProjectDetails/PackageUpdateField.h"
#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsSnapshot.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

namespace orvane {

// Everything a dependency update will do, computed from a snapshot before any file is touched.
struct PackageUpdatePlan {
    using Field = PackageUpdatePlanField;

    // Requirement fields of one package reference in a project file.
    struct RequirementEdit {
        QString projectPath;
        QString objectID;
        QList<Field> fields; // never empty

        bool operator==(const RequirementEdit &) const = default;
    };

    // Requirement fields of one declaration in a package manifest.
    struct ManifestEdit {
        QString manifestPath;
        QString owner;
        QString identity;
        QList<Field> fields; // never empty

        bool operator==(const ManifestEdit &) const = default;
    };

    // What was asked for one selected dependency.
    struct Request {
        QString id;
        QString name;
        QString identity;
        std::optional<QString> from; // the resolved version as the lockfile writes it
        std::optional<QString> to;   // the version asked for, a branch head's first 8 characters, or none

        bool operator==(const Request &) const = default;
    };

    QString containerPath;
    QString containerKind;
    QList<RequirementEdit> edits;
    QList<ManifestEdit> manifestEdits;
    QList<Request> requests;
    QStringList removeIdentities; // pins released before resolution; sorted, each once
    std::optional<QString> resolvedPath;
    QStringList pods; // sorted
    std::optional<QString> podDirectory;
    QStringList carthage; // sorted
    std::optional<QString> carthageDirectory;
    bool needsResolve = false;

    // Never fails: missing, empty and held offers simply give no target.
    static PackageUpdatePlan make(const ProjectDetailsSnapshot &snapshot, const QSet<QString> &ids, const QSet<QString> &majors,
                                  bool floatGraph, const QHash<QString, DependencyOffer> &offers);

    // One line naming everything the plan will do, for the log.
    QString logDescription() const;

    bool operator==(const PackageUpdatePlan &) const = default;
};

// What an applied update left: the project read again, why requests fell short, what was edited.
struct PackageUpdateResult {
    ProjectDetailsSnapshot snapshot;
    QMap<QString, QStringList> limits; // request id → explanations
    QStringList edited;                // display paths, each once, in first-edit order

    bool operator==(const PackageUpdateResult &) const = default;
};

} // namespace orvane
