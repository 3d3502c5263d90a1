// Bringing the lockfiles of edited local packages in line with the container's own pins.
#include "OrvaneHarnessCore/Diagnostics/DiagnosticLogDetails.h"
#include "OrvaneHarnessCore/ProjectDetails/DisplayPath.h"
#include "OrvaneHarnessCore/ProjectDetails/JsonDocument.h"
#include "OrvaneHarnessCore/ProjectDetails/LocalPackageManifests.h"
#include "OrvaneHarnessCore/ProjectDetails/PathText.h"
#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsService.h"
#include "OrvaneHarnessCore/ProjectDetails/UpdateDescriptions.h"
#include "OrvaneHarnessCore/Projects/ProjectContainer.h"
#include "OrvaneHarnessCore/Projects/ProjectFileLimits.h"
#include "OrvaneHarnessCore/Projects/TextOrder.h"
#include "Platform/FileOperations.h"
#include "Platform/JsonWriter.h"
#include "TavrinCore/TavrinLogger.h"

#include <QtCore/QHash>
#include <nlohmann/json.hpp>

#include <algorithm>

namespace orvane {

namespace {

using json = nlohmann::json;

// The document when it reads as a JSON object no deeper than the writer handles (deeper values are
// neither compared nor copied: both recurse once per level).
std::optional<json> readObject(const QString &path)
{
    // A missing file, a failed read and malformed JSON all come back as no document, so callers
    // pass over the file instead of failing.
    try {
        json document = parseJsonDocument(platform::readRegularFile(path, projectMetadataReadLimit));
        if (!document.is_object()) return std::nullopt;
        if (jsonDepth(document) > maximumRewriteDepth) return std::nullopt;
        return document;
    } catch (...) {
        return std::nullopt;
    }
}

// Lower-cased, so that "Kit" in one lockfile matches "kit" in another.
std::optional<QString> identityOf(const json &pin)
{
    const auto identity = pin.find("identity");
    if (identity == pin.end() || !identity->is_string()) return std::nullopt;
    return QString::fromStdString(identity->get_ref<const std::string &>()).toLower();
}

// An empty array passes, since all_of holds for no elements; the loops over it then do nothing.
bool isObjectList(const json &value)
{
    return value.is_array() && std::all_of(value.begin(), value.end(), [](const json &element) { return element.is_object(); });
}

} // namespace

// Copies pin states only: a pin present on just one side is neither added nor removed. The
// reference is what the plan's resolved file holds at the moment of the call, so that file has to
// contain the wanted pins by then. Returns the display paths of the lockfiles it wrote.
QStringList syncLocalLockfilesBeside(const PackageUpdatePlan &plan, const QString &root, const QSet<QString> &reachedManifests,
                                     const ProjectDetailsService::Writer &write)
{
    if (!plan.resolvedPath) return {};
    const std::optional<json> project = readObject(*plan.resolvedPath);
    if (!project) return {};
    QHash<QString, json> reference;
    if (const auto pins = project->find("pins"); pins != project->end() && isObjectList(*pins)) {
        for (const json &pin : *pins) {
            const auto identity = identityOf(pin);
            const auto state = pin.find("state");
            // If an identity occurs twice, the later state replaces the earlier one. A pin without
            // a usable identity or state is left out, so its counterparts in the local lockfiles
            // stay as they are.
            if (identity && state != pin.end() && state->is_object()) reference.insert(*identity, *state);
        }
    }

    QStringList folders;
    for (const PackageUpdatePlan::ManifestEdit &edit : plan.manifestEdits) {
        // Only beside a manifest the container's local packages reach.
        if (!reachedManifests.contains(LocalPackageManifests::key(edit.manifestPath))) continue;
        const QString folder = pathText::deletingLastComponent(edit.manifestPath);
        // Several edits can lie in one folder, which has a single lockfile, so the folder is
        // listed once.
        if (!folders.contains(folder)) folders.push_back(folder);
    }
    // Writes, log lines and the returned list follow the folder names, not the order of the plan's
    // edits.
    std::stable_sort(folders.begin(), folders.end(), textLess);

    QStringList rewritten;
    const auto &log = projectLogger();
    for (const QString &folder : folders) {
        const QString path = pathText::appending(folder, QStringLiteral("Package.resolved"));
        std::optional<json> document = readObject(path);
        if (!document) continue;
        const auto pins = document->find("pins");
        if (pins == document->end() || !isObjectList(*pins)) continue;
        QStringList changes;
        // The pins are references into the document, so a state assigned here is part of what gets
        // written below.
        for (json &pin : *pins) {
            const auto identity = identityOf(pin);
            if (!identity) continue;
            const auto wanted = reference.constFind(*identity);
            const auto state = pin.find("state");
            if (wanted == reference.cend() || state == pin.end() || !state->is_object()) continue;
            // Equal states are not recorded as changes; a lockfile that already agrees therefore
            // keeps its exact bytes and its "originHash".
            if (*state == *wanted) continue;
            // The text is built before the assignment, which overwrites the old state it has to
            // show.
            changes.push_back(*identity + QLatin1Char(' ') + pinStateText(*state) + QStringLiteral(" \u2192 ") + pinStateText(*wanted));
            *state = *wanted;
        }
        if (changes.isEmpty()) continue;
        // The stored hash accompanied the previous pins, so it is removed rather than kept beside
        // changed ones. Erasing by key does nothing when the field is absent.
        document->erase("originHash");
        const QString shown = displayPath(path, root);
        // Serialising and writing are guarded per folder: a failure is logged and leaves that file
        // out of the result, while the remaining folders are still handled and earlier writes
        // stay.
        try {
            QByteArray out = platform::writeJson(*document, platform::JsonLayout::pretty, platform::JsonKeys::sorted, platform::JsonSlashes::unescaped);
            out.append('\n');
            write(out, path);
        } catch (...) {
            log.warning(QStringLiteral("Could not update ") + shown + QStringLiteral(": ") + DiagnosticLogDetails::errorSummary(std::current_exception()));
            continue;
        }
        log.info(QStringLiteral("Updated ") + shown + QStringLiteral(" to match: ") + changes.join(QStringLiteral(", ")) + QLatin1Char('.'));
        rewritten.push_back(shown);
    }
    return rewritten;
}

QStringList ProjectDetailsService::syncLocalLockfiles(const PackageUpdatePlan &plan, const QString &root) const
{
    // When the reachable manifests cannot be determined, the method stops before touching a
    // lockfile, since it could not tell which edited packages belong to the container.
    QSet<QString> reached;
    try {
        reached = LocalPackageManifests::reached(ProjectContainer(QUrl::fromLocalFile(plan.containerPath)));
    } catch (...) {
        return {};
    }
    // Hands over the service's own writer, so these files are written through the same function
    // object the service holds.
    return syncLocalLockfilesBeside(plan, root, reached, write);
}

} // namespace orvane
