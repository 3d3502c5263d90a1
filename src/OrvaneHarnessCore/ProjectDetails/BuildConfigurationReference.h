#pragma once
#include <QtCore/QSet>
#include <QtCore/QString>

namespace orvane {

// Where one build configuration object lives and which setting keys it and its base file define.
struct BuildConfigurationReference {
    QString objectID;
    QString projectPath; // the "project.pbxproj" that holds it
    QString name;        // "Debug", "Release", …
    QSet<QString> declared; // keys written in the object itself
    QSet<QString> based;    // keys its base configuration file chain defines

    bool operator==(const BuildConfigurationReference &) const = default;
};

} // namespace orvane
