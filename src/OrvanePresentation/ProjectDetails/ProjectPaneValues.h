#pragma once
// What the project pane shows, as pure values: target order and labels, the settings menus with the
// changes they start, the dependency lines with their texts, and the update confirmations. The widgets
// only render these.
#include "OrvaneHarnessCore/ProjectDetails/DependencyOffer.h"
#include "OrvaneHarnessCore/ProjectDetails/ProjectDependency.h"
#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsSnapshot.h"
#include "OrvaneHarnessCore/ProjectDetails/TargetDetails.h"
#include "OrvanePresentation/ProjectDetails/ProjectDetailsState.h"

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QLocale>
#include <QtCore/QMap>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

namespace orvane {

// One line of the dependency list.
struct DependencyLine {
    enum class Kind { heading, divider, row };
    Kind kind = Kind::heading;
    QString title;               // heading
    std::optional<QString> help; // heading
    QString below;               // divider: the id of the dependency whose row follows
    ProjectDependency dependency; // row

    static DependencyLine heading(QString title, std::optional<QString> help = std::nullopt);
    static DependencyLine divider(QString below);
    static DependencyLine row(ProjectDependency dependency);

    // "heading:" + title, "divider:" + id, or the dependency's id.
    QString id() const;
    bool operator==(const DependencyLine &) const = default;
};

// A line of the dependency list by position: the dependency's index in the snapshot rather than a copy
// of it, so a list of 10,000 is planned without copying them.
struct DependencyLinePlace {
    DependencyLine::Kind kind = DependencyLine::Kind::heading;
    QString title;               // heading
    std::optional<QString> help; // heading
    qsizetype index = -1;        // divider: the dependency whose row follows; row: the dependency
    bool operator==(const DependencyLinePlace &) const = default;
};

// Keys that tell the lines apart: the identity, and for a repeated one (two "Transitive" headings) the
// identity with its position among the repeats ("heading:Transitive#2").
QStringList dependencyLineKeys(const QList<DependencyLine> &lines);
QStringList dependencyLineKeys(const QList<DependencyLinePlace> &places, const QList<ProjectDependency> &dependencies);

// 0 applications … 3 libraries and bundles, 4 anything else, 5 tests.
int productRank(const QString &product);
QString targetSymbol(const TargetDetails &target);
std::optional<QString> versionSummary(const TargetDetails &target);
// Versions newest first; texts that do not both read as versions by plain text, the greater first.
bool newestVersionFirst(const QString &first, const QString &second);

// The one line the pane shows for the settings it could not read: "3 settings of 21 targets could not
// be read" (the distinct settings, the distinct targets); none when there are none.
std::optional<QString> unreadableSettingsSummary(const QList<UnreadableSetting> &unreadable);

// The snapshot's targets by product rank, then lower-cased name, then id; none without a snapshot.
QList<TargetDetails> sortedTargets(const std::optional<ProjectDetailsSnapshot> &snapshot);

// A settings change a menu row starts.
struct SettingChange {
    QMap<QString, QString> values;
    QSet<QString> targets;
    bool shared = false;
    bool operator==(const SettingChange &) const = default;
};

// One row of a settings menu; `change` is empty for headers, separators, the disabled hint and a
// choice that changes nothing.
struct SettingOption {
    QString title;
    bool selected = false;
    bool enabled = true;
    bool separator = false;
    bool header = false;
    std::optional<SettingChange> change;
    bool operator==(const SettingOption &) const = default;
};

// The deployment menu of a platform for `targets` (a section row: all of the platform's targets, shared;
// a table cell: the one target, not shared).
QList<SettingOption> deploymentOptions(const ProjectDetailsState &state, const QString &platform, const QString &key,
                                       const QList<TargetDetails> &targets, bool shared);
// The build setting a deployment row or cell edits; none for Mac Catalyst, which follows iOS, and for
// platforms without one.
std::optional<QString> deploymentSettingKey(const QString &platform);
// The snapshot's targets, in snapshot order, that build for the platform.
QList<TargetDetails> platformTargets(const ProjectDetailsSnapshot &snapshot, const QString &platform);
// The help of an editable deployment row.
QString deploymentHelp(const ProjectDetailsSnapshot &snapshot, const QString &platform);
inline const QString macCatalystHelp = QStringLiteral("Mac Catalyst follows the iOS deployment target.");

QList<SettingOption> swiftVersionOptions(const ProjectDetailsSnapshot &snapshot, const TargetDetails &target);
QString targetFacts(const TargetDetails &target);
// Every other target of the snapshot with the same version and build, in snapshot order.
QList<TargetDetails> versionPeers(const ProjectDetailsSnapshot &snapshot, const TargetDetails &target);

// The dependency list.
bool isUpdatable(const ProjectDetailsState &state, const ProjectDependency &dependency);
int updatableCount(const ProjectDetailsState &state);
QList<ProjectDependency> visibleDependencies(const ProjectDetailsState &state);
// Their positions in the snapshot's dependencies.
QList<qsizetype> visibleDependencyIndices(const ProjectDetailsState &state);
QList<DependencyLine> dependencyLines(const ProjectDetailsState &state);
// The same lines by position.
QList<DependencyLinePlace> dependencyLinePlaces(const ProjectDetailsState &state);
QString emptyDependenciesText(const ProjectDetailsState &state);
// Rows show the update column.
bool showsUpdates(const ProjectDetailsState &state);

// updatableCount and showsUpdates in one walk over the offers rather than the dependencies, for a
// list that redraws as each batch of offers arrives. `positions` is dependencyPositions of the
// snapshot's dependencies.
struct OfferTally {
    int updatable = 0;
    bool showsUpdates = false;
    bool operator==(const OfferTally &) const = default;
};
OfferTally offerTally(const ProjectDetailsState &state, const QHash<QString, qsizetype> &positions);
// Each dependency id's index in the list (the first, should two share one).
QHash<QString, qsizetype> dependencyPositions(const QList<ProjectDependency> &dependencies);

struct DependencyFilterCounts {
    std::optional<int> all;
    int updates = 0;
    std::optional<int> direct;
    bool operator==(const DependencyFilterCounts &) const = default;
};
DependencyFilterCounts dependencyFilterCounts(const ProjectDetailsState &state);

QStringList uniqued(const QStringList &texts);
QString joinedNaturally(const QStringList &names);
bool rulesDiffer(const QList<PackageDeclaration> &declarations);
QString manifestRequirementPhrase(const QList<ProjectDependency> &dependencies);
QString declaringProjectsPhrase(const ProjectDependency &dependency);
bool spansSeveralProjects(const ProjectDetailsSnapshot &snapshot);
bool hasSeveralUsers(const ProjectDetailsSnapshot &snapshot);
QString dependencyCaption(const ProjectDetailsSnapshot &snapshot, const ProjectDependency &dependency);
QString dependencyHelp(const ProjectDetailsSnapshot &snapshot, const ProjectDependency &dependency);
// The same with the snapshot's two facts worked out once for a whole list.
QString dependencyCaption(const ProjectDependency &dependency, bool severalProjects, bool severalUsers);
QString dependencyHelp(const ProjectDependency &dependency, bool severalProjects, bool severalUsers);

// The resolved-version cell: the version (or short revision) when resolved, else "Not resolved" with its help.
struct ResolvedVersionText {
    QString text;
    bool resolved = true;
    std::optional<QString> help;
    bool operator==(const ResolvedVersionText &) const = default;
};
ResolvedVersionText resolvedVersionText(const ProjectDependency &dependency);
// A commit's whole hash: 40 (or 64) hexadecimal characters.
bool isWholeRevision(const QString &text);

// The update cell of a row: its buttons and status label, each absent when not shown.
struct UpdateCellTexts {
    struct Button {
        QString label;
        QString help;
        QString accessibleLabel;
        bool operator==(const Button &) const = default;
    };
    std::optional<Button> update; // the update or branch-head button
    std::optional<Button> major;
    enum class Status { none, held, couldNotCheck };
    Status status = Status::none;
    QString statusHelp;
    bool operator==(const UpdateCellTexts &) const = default;
};
UpdateCellTexts updateCellTexts(const ProjectDependency &dependency, const std::optional<DependencyOffer> &offer);
// What the cell's width depends on: its buttons' labels and its status, without the help texts.
struct UpdateCellLabels {
    std::optional<QString> update;
    std::optional<QString> major;
    UpdateCellTexts::Status status = UpdateCellTexts::Status::none;
};
UpdateCellLabels updateCellLabels(const DependencyOffer &offer);

// Help of Refresh: the last check in the locale's short date and time.
QString refreshHelp(const std::optional<QDateTime> &checked, const QLocale &locale = QLocale::system());
QString updateAllHelp(int count);

// A dependency update waiting for the user's confirmation.
struct ProjectUpdateConfirmation {
    QString title;
    QString confirm;
    bool major = false;
    QSet<QString> ids;
    QString message;
    // The title followed by the sorted ids.
    QString id() const;
    bool operator==(const ProjectUpdateConfirmation &) const = default;
};
std::optional<ProjectUpdateConfirmation> updateAllConfirmation(const ProjectDetailsState &state);
// Only for an offer with a new major.
std::optional<ProjectUpdateConfirmation> majorConfirmation(const ProjectDetailsState &state, const ProjectDependency &dependency);

// What confirming asks of the model.
struct ConfirmedUpdate {
    QSet<QString> ids;
    QSet<QString> majors;
    bool floatGraph = false;
    bool operator==(const ConfirmedUpdate &) const = default;
};
ConfirmedUpdate confirmedUpdate(const ProjectUpdateConfirmation &confirmation, int updatable);

// The version editor.
inline const QString versionKey = QStringLiteral("MARKETING_VERSION");
inline const QString buildKey = QStringLiteral("CURRENT_PROJECT_VERSION");
inline const QString versionFault = QStringLiteral("Use letters, numbers, periods, hyphens, and plus signs.");
// Spaces and tabs off both ends; line breaks stay.
QString trimmedVersionText(const QString &text);
// Empty, or the whole text a version.
bool versionTextValid(const QString &text);
QMap<QString, QString> versionChanges(const TargetDetails &target, const QString &version, const QString &build);
QString versionPeersLabel(const QList<TargetDetails> &peers);

// The settings column: its greatest width for the pane's width, and the stored width fitted to it.
inline constexpr double settingsColumnDefault = 470;
inline constexpr double settingsColumnLeast = 460;
inline constexpr int twoColumnWidth = 900;
double settingsColumnMaximum(double width);
double settingsColumnWidth(double stored, double width);
// The settings column takes the width its content needs to show whole (`needed`) from the dependencies
// beside it, as far as they keep what they need (`beside`): so wide it is at least, and it may be dragged
// no narrower. Where both cannot have their room, the stored width holds as before.
double settingsColumnFloor(double width, double needed, double beside = 440);
double settingsColumnWidth(double stored, double width, double needed, double beside = 440);

} // namespace orvane
