/*
 * Supplies the project details tests with printers, scratch folders and short builders for
 * versions and rows. Functions are inline so that several test sources can include the header.
 * Helpers that can't read, write or parse throw std::runtime_error, which GoogleTest reports as a
 * failure of the running test, so callers don't check results. The build has to define
 * ORVANE_TESTS_DIR as a string literal.
 */
#pragma once
// Scratch folders, files and readable failures for the project details tests.
#include "OrvaneHarnessCore/ProjectDetails/BuildSettingEvaluation.h"
#include "OrvaneHarnessCore/ProjectDetails/PackageRule.h"
#include "OrvaneHarnessCore/ProjectDetails/PackageVersion.h"
#include "OrvaneHarnessCore/ProjectDetails/ProjectDependency.h"
#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsSnapshot.h"
#include "OrvaneHarnessCore/ProjectDetails/SwiftSource.h"
#include "QtPrinters.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSet>
#include <QtCore/QTemporaryDir>

#include <filesystem>
#include <optional>
#include <ostream>

namespace orvane {

inline void PrintTo(const PackageVersion &version, std::ostream *out) { *out << version.description().toStdString(); }

// The kind is printed as a number beside both texts, so rules of different kinds stay
// distinguishable even if their texts agree.
inline void PrintTo(const PackageRule &rule, std::ostream *out)
{
    *out << "rule " << int(rule.kind) << " [" << rule.label().toStdString() << " | " << rule.requirementText().toStdString() << "]";
}

// Mirrors and manifests appear only as counts, and the current version as its text. Two rows that
// differ just inside a mirror therefore print alike.
inline void PrintTo(const ProjectDependency &row, std::ostream *out)
{
    const auto text = [](const std::optional<QString> &value) { return value ? value->toStdString() : std::string("<none>"); };
    *out << "{" << row.id.toStdString() << " " << int(row.manager) << " name=" << row.name.toStdString() << " identity=" << row.identity.toStdString()
         << " direct=" << row.direct << " ";
    PrintTo(row.rule, out);
    *out << " current=" << text(row.currentVersion) << " revision=" << text(row.revision) << " location=" << text(row.location)
         << " products=[" << row.products.join(QLatin1Char(',')).toStdString() << "] usedBy=[" << row.usedBy.join(QLatin1Char(',')).toStdString()
         << "] object=" << text(row.objectID) << " project=" << text(row.projectPath) << " mirrors=" << row.mirrors.size()
         << " manifests=" << row.manifests.size() << "}";
}

// Written as a half-open range: [3,7) covers bytes 3 to 6.
inline void PrintTo(const SwiftSource::ByteRange &range, std::ostream *out) { *out << '[' << range.lower << ',' << range.upper << ')'; }

inline void PrintTo(const SwiftSource::Token &token, std::ostream *out)
{
    // A string token carries its text and range in the literal, so it is printed from there. Of
    // the other kinds, identifiers print as I(...) and the rest as P(...).
    if (token.kind == SwiftSource::Token::Kind::string) {
        *out << "S(" << token.literal.value.toStdString() << ")@";
        PrintTo(token.literal.range, out);
    } else {
        *out << (token.kind == SwiftSource::Token::Kind::identifier ? "I(" : "P(") << token.text.toStdString() << ')';
    }
}

} // namespace orvane

namespace project_details_testing {

// A configuration's settings as plain assignments, as a configuration object without conditions holds them.
inline QList<orvane::BuildSettingAssignment> plainAssignments(const QHash<QString, QString> &settings)
{
    QList<orvane::BuildSettingAssignment> assignments;
    // QHash has no fixed order, so callers must not rely on the order of the assignments. The
    // empty middle part is the conditions.
    for (auto it = settings.constBegin(); it != settings.constEnd(); ++it) assignments.push_back({it.key(), {}, it.value()});
    return assignments;
}

inline QString fixturesFolder()
{
    return QStringLiteral(ORVANE_TESTS_DIR "/OrvaneHarnessCore/ProjectDetails/fixtures");
}

inline QByteArray readFixture(const QString &path)
{
    QFile file(path);
    // Returning empty bytes instead would make a missing fixture look like an empty one.
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + path.toStdString());
    return file.readAll();
}

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    // Creates missing parent folders first, since opening a file for writing doesn't. If that
    // fails, the open below fails and throws.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw std::runtime_error("cannot write " + path.toStdString());
    file.write(bytes);
}

// A scratch folder with no symbolic link in its path, so expected paths equal resolved ones.
class Scratch {
public:
    // The folder must exist before its path is resolved, because canonicalFilePath() returns an
    // empty text for a missing one. This works because m_dir is declared before m_path; swapping
    // the members would break it.
    Scratch() : m_path(QFileInfo(m_dir.path()).canonicalFilePath()) {}
    const QString &path() const { return m_path; }
    QString operator()(const QString &relative) const { return m_path + QLatin1Char('/') + relative; }
    void write(const QString &relative, const QByteArray &bytes) const { writeFile((*this)(relative), bytes); }
    // A copy of a fixture folder, links kept as links.
    void copyFixture(const QString &name, const QString &as) const
    {
        // Only the last folder of the target is created, so its parent has to exist already. A
        // failure throws.
        std::filesystem::copy((fixturesFolder() + QLatin1Char('/') + name).toStdString(), (*this)(as).toStdString(),
                              std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks);
    }

private:
    // Deletes the folder when the Scratch object goes away, so paths taken from it are valid only
    // during its lifetime.
    QTemporaryDir m_dir;
    QString m_path;
};

inline orvane::PackageVersion V(const char *text)
{
    const auto version = orvane::PackageVersion::parse(QString::fromUtf8(text));
    if (!version) throw std::runtime_error(std::string("not a version: ") + text);
    return *version;
}

// A CocoaPods row as the lockfile reader makes it.
inline orvane::ProjectDependency podRow(const char *name, const char *versionText, bool direct,
                                        std::optional<const char *> location = std::nullopt)
{
    using namespace orvane;
    ProjectDependency row;
    row.id = QStringLiteral("pod:") + QString::fromUtf8(name);
    row.manager = DependencyManager::cocoaPods;
    row.name = QString::fromUtf8(name);
    row.identity = row.name.toLower();
    row.direct = direct;
    // Has to come before the rule, which depends on whether the text parsed: "1.0.0" gives a
    // locked rule, and an unparsable text an unknown rule that keeps it. The id keeps the letter
    // case of the name, "pod:A", while the identity is "a".
    row.current = PackageVersion::parse(QString::fromUtf8(versionText));
    row.rule = row.current ? PackageRule::locked(*row.current) : PackageRule::unknown(QString::fromUtf8(versionText));
    row.currentVersion = QString::fromUtf8(versionText);
    if (location) row.location = QString::fromUtf8(*location);
    return row;
}

inline QString S(const char *text) { return QString::fromUtf8(text); }

// The arrow of the update texts, with its blanks.
inline const QString arrow = QStringLiteral(" \u2192 ");

inline QSet<QString> keys(std::initializer_list<const char *> names)
{
    QSet<QString> set;
    for (const char *name : names) set.insert(QString::fromUtf8(name));
    return set;
}

} // namespace project_details_testing
