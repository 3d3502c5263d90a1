#pragma once
// What one read of a container keeps so that it takes each file's contents once: the first project's
// parsed file (for its targets and its format), base configuration files and resolved paths.
#include "OrvaneHarnessCore/ProjectDetails/BuildSettingEvaluation.h"
#include "OrvaneHarnessCore/Projects/OpenStepPlist.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>

#include <optional>

namespace orvane {

class ProjectDetailsReadCache {
public:
    // standardizedResolvedPath, remembered.
    QString resolvedPath(const QString &path);
    // The lines of a base configuration file (a resolved path), or none when it cannot be read as UTF-8.
    const std::optional<QStringList> &configurationLines(const QString &resolvedPath);
    // The settings a base configuration file and its includes define, and their keys: the same for every
    // configuration object that names the file, so worked out once.
    struct BaseSettings {
        QHash<QString, QString> settings;
        QSet<QString> keys;
        QStringList issues; // included files that are missing, merge conflicts left in a file
        QList<BuildSettingAssignment> assignments;
    };
    const BaseSettings &baseSettings(const QString &file, const QString &root);
    // Where a project's file references lead: every child's group and the source root, worked out once
    // per project.
    struct FileTree {
        QHash<QString, QString> parents;
        QUrl directory;
    };
    const FileTree &fileTree(const QString &project, const OpenStepValue &objects);

    // The first project's file, as far as it was read and parsed.
    QString firstProject;
    std::optional<QByteArray> firstProjectBytes;
    std::optional<OpenStepValue> firstProjectRoot;

private:
    QHash<QString, QString> m_resolvedPaths;
    QHash<QString, std::optional<QStringList>> m_configurationLines;
    QHash<QString, BaseSettings> m_baseSettings;
    QHash<QString, FileTree> m_fileTrees;
};

// The file tree of a project (its ".xcodeproj" folder) from its objects table: the source root comes from
// the PBXProject object.
ProjectDetailsReadCache::FileTree projectFileTree(const QString &project, const OpenStepValue &objects);

// Splits text at line feeds, carriage returns, U+0085, U+2028 and U+2029 (every newline character); a
// carriage return with its line feed ends one line.
QStringList splitAtNewlines(const QString &text);
// The lines of a base configuration file read as UTF-8, or none.
std::optional<QStringList> readConfigurationLines(const QString &path);
// Whether the bytes are well-formed UTF-8.
bool isValidUtf8(const QByteArray &bytes);
// The bytes as text, or none when they are not valid UTF-8.
std::optional<QString> decodeUtf8(const QByteArray &bytes);
// The project file's property list: the old-style text form, or (from "<?xml", "<plist" or "bplist")
// the platform's reader, whose numbers become decimal text. Throws the reader's error.
OpenStepValue parseProjectPropertyList(const QByteArray &bytes);

} // namespace orvane
