#pragma once
#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsSnapshot.h"

#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QSet>
#include <QtCore/QString>

namespace orvane {

// The exact build-setting edits a request makes: which configuration object of which project file gets
// which value. Computed from a snapshot alone; nothing is read or written.
struct BuildSettingPlan {
    struct Change {
        QString projectPath; // the "project.pbxproj" holding the configuration object
        QString objectID;
        QString key;
        QString value;

        bool operator==(const Change &) const = default;
    };

    QString containerPath;
    QList<Change> changes; // by target, then key, then configuration; no (file, object, key) twice

    // With `shared`, a key no chosen target sets itself (nor its base file) goes, once, into the
    // project-level configuration of the same name that declares it.
    static BuildSettingPlan make(const ProjectDetailsSnapshot &snapshot, const QMap<QString, QString> &values,
                                 const QSet<QString> &targets, bool shared);
    // A letter or digit, then at most 63 letters, digits, ".", "_", "+" or "-"; the whole text.
    static bool isValidValue(const QString &value);
    // The six deployment-target keys and MARKETING_VERSION, CURRENT_PROJECT_VERSION, SWIFT_VERSION.
    static const QSet<QString> &editableKeys();

    bool operator==(const BuildSettingPlan &) const = default;
};

} // namespace orvane
