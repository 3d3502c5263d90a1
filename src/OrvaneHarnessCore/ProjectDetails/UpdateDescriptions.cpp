/*
 * Turns a dependency update into text for logs and reports: the plan before it runs, the pins
 * before and after it, and the output of a tool. For pins, pinChangesText() has pinSummary()
 * reduce both JSON snapshots to maps from key to state text, then compares the maps key by key.
 * PackageUpdatePlan::logDescription() walks the plan section by section and leaves the field
 * changes of its edits to fieldChangesText(). JSON that cannot be parsed or has another shape
 * leads to fewer details rather than an error.
 */
#include "OrvaneHarnessCore/ProjectDetails/UpdateDescriptions.h"

#include "OrvaneHarnessCore/Diagnostics/DiagnosticLogDetails.h"
#include "OrvaneHarnessCore/ProjectDetails/DisplayPath.h"
#include "OrvaneHarnessCore/ProjectDetails/JsonDocument.h"
#include "OrvaneHarnessCore/ProjectDetails/PathText.h"
#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsText.h"
#include "OrvaneHarnessCore/Projects/TextOrder.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace orvane {

namespace {

using json = nlohmann::json;

const QString arrow = QStringLiteral(" \u2192 ");

// Accepts any JSON value: something that is no object, a missing member and a member of another
// type, null included, all give none. The type has to be checked before get_ref, which throws on a
// mismatch.
std::optional<QString> textMember(const json &object, const char *key)
{
    if (!object.is_object()) return std::nullopt;
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return QString::fromStdString(found->get_ref<const std::string &>());
}

// An empty array passes, so a file with no pins is still understood. One element that is no object
// rejects the whole array, which lets pinSummary() call find on each pin without a further check.
bool isArrayOfObjects(const json &value)
{
    return value.is_array() && std::all_of(value.begin(), value.end(), [](const json &element) { return element.is_object(); });
}

QStringList sortedTexts(QStringList texts)
{
    std::stable_sort(texts.begin(), texts.end(), textLess);
    return texts;
}

QString hashPrefix(const std::optional<QString> &hash)
{
    return hash ? hash->left(8) : QStringLiteral("none");
}

} // namespace

// A null version is skipped like a missing one, so a pin with version null and branch "main" gives
// "main".
QString pinStateText(const json &state)
{
    if (auto version = textMember(state, "version")) return *version;
    if (auto branch = textMember(state, "branch")) return *branch;
    if (auto revision = textMember(state, "revision")) return revision->left(8);
    return QStringLiteral("?");
}

PinSummary pinSummary(const std::optional<QByteArray> &bytes)
{
    PinSummary summary;
    if (!bytes) return summary;
    json document;
    // A parse failure ends in the same empty summary as absent bytes, so the change text then
    // counts 0 pins for that side.
    try {
        document = parseJsonDocument(*bytes);
    } catch (...) {
        return summary;
    }
    if (!document.is_object()) return summary;
    const json *pins = nullptr;
    // The list may stand at the top level or inside "object". The nested place is tried as well
    // when the top-level one exists but is no array of objects.
    if (const auto top = document.find("pins"); top != document.end() && isArrayOfObjects(*top)) {
        pins = &*top;
    } else if (const auto object = document.find("object"); object != document.end() && object->is_object()) {
        if (const auto inner = object->find("pins"); inner != object->end() && isArrayOfObjects(*inner)) pins = &*inner;
    }
    if (pins) {
        static const json emptyState = json::object();
        for (const json &pin : *pins) {
            // Lower case keeps a pin whose name changed only in capitals from showing as removed
            // and added. "package" is used only when "identity" is no text; an empty identity
            // makes the pin be skipped.
            const QString key = textMember(pin, "identity").value_or(textMember(pin, "package").value_or(QString())).toLower();
            if (key.isEmpty()) continue;
            const auto state = pin.find("state");
            // Of two pins with the same key the later one replaces the earlier. A pin without a
            // state object is kept and shown as "?", so it still counts.
            summary.pins.insert(key, pinStateText(state != pin.end() && state->is_object() ? *state : emptyState));
        }
    }
    summary.originHash = textMember(document, "originHash");
    return summary;
}

QString pinChangesText(const std::optional<QByteArray> &before, const std::optional<QByteArray> &after)
{
    const PinSummary b = pinSummary(before);
    const PinSummary a = pinSummary(after);
    QStringList pieces;
    pieces.push_back(QStringLiteral("has ") + QString::number(a.pins.size()) + QStringLiteral(" pins (was ")
                     + QString::number(b.pins.size()) + QLatin1Char(')'));
    QStringList changed;
    QStringList added;
    QStringList removed;
    // The maps are already ordered by key; sorting again puts the keys in textLess order.
    for (const QString &key : sortedTexts(a.pins.keys())) {
        const auto old = b.pins.constFind(key);
        if (old == b.pins.cend()) {
            // State texts are compared, not whole states, so a pin that keeps its version but has
            // another revision counts as unchanged.
            added.push_back(key + QLatin1Char(' ') + a.pins.value(key));
        } else if (*old != a.pins.value(key)) {
            changed.push_back(key + QLatin1Char(' ') + *old + arrow + a.pins.value(key));
        }
    }
    for (const QString &key : sortedTexts(b.pins.keys())) {
        if (!a.pins.contains(key)) removed.push_back(key);
    }
    // This piece is written even when nothing changed, whereas additions and removals appear only
    // when there are some.
    pieces.push_back(changed.isEmpty() ? QStringLiteral("no version changes") : QStringLiteral("changed ") + changed.join(QStringLiteral(", ")));
    if (!added.isEmpty()) pieces.push_back(QStringLiteral("added ") + added.join(QStringLiteral(", ")));
    if (!removed.isEmpty()) pieces.push_back(QStringLiteral("removed ") + removed.join(QStringLiteral(", ")));
    pieces.push_back(QStringLiteral("origin hash ") + hashPrefix(b.originHash) + arrow + hashPrefix(a.originHash));
    return pieces.join(QStringLiteral("; "));
}

QString fieldChangesText(const QList<PackageUpdatePlanField> &fields)
{
    QStringList parts;
    for (const PackageUpdatePlanField &field : fields) parts.push_back(field.key + QLatin1Char(' ') + field.from + arrow + field.to);
    return parts.join(QStringLiteral(", "));
}

// The request, project edit and manifest edit counts are written even when zero; the sections on
// resolving, pods and Carthage appear only when the plan has such work.
QString PackageUpdatePlan::logDescription() const
{
    const PackageUpdatePlan &plan = *this;
    // Paths in the text are displayed against the folder that holds the container.
    const QString root = pathText::deletingLastComponent(plan.containerPath);
    QStringList pieces;
    QStringList requests;
    for (const PackageUpdatePlan::Request &request : plan.requests) {
        // A request without a known current version and with target 1.1.0 reads "alpha unresolved
        // → 1.1.0"; one without a target version ends in "resolve".
        requests.push_back(request.name + QLatin1Char(' ') + request.from.value_or(QStringLiteral("unresolved")) + arrow
                           + request.to.value_or(QStringLiteral("resolve")));
    }
    pieces.push_back(QStringLiteral("Package update plan for ") + pathText::lastComponent(plan.containerPath) + QStringLiteral(": ")
                     + QString::number(plan.requests.size()) + QStringLiteral(" requested (") + requests.join(QStringLiteral(", "))
                     + QLatin1Char(')'));
    QString edits = QString::number(plan.edits.size()) + QStringLiteral(" project requirement edits");
    if (!plan.edits.isEmpty()) {
        QStringList parts;
        for (const PackageUpdatePlan::RequirementEdit &edit : plan.edits) {
            // The last component of the project path is dropped, so the text shows the folder that
            // contains the edited file.
            parts.push_back(displayPath(pathText::deletingLastComponent(edit.projectPath), root) + QLatin1Char(' ') + edit.objectID
                            + QStringLiteral(": ") + fieldChangesText(edit.fields));
        }
        edits += QStringLiteral(" (") + parts.join(QStringLiteral("; ")) + QLatin1Char(')');
    }
    pieces.push_back(edits);
    QString manifests = QString::number(plan.manifestEdits.size()) + QStringLiteral(" manifest edits");
    if (!plan.manifestEdits.isEmpty()) {
        QStringList parts;
        for (const PackageUpdatePlan::ManifestEdit &edit : plan.manifestEdits) {
            parts.push_back(displayPath(edit.manifestPath, root) + QLatin1Char(' ') + edit.identity + QStringLiteral(": ")
                            + fieldChangesText(edit.fields));
        }
        manifests += QStringLiteral(" (") + parts.join(QStringLiteral("; ")) + QLatin1Char(')');
    }
    pieces.push_back(manifests);
    if (plan.needsResolve) {
        QString releases = QStringLiteral("releases ") + QString::number(plan.removeIdentities.size()) + QStringLiteral(" pins in ")
                           + (plan.resolvedPath ? displayPath(*plan.resolvedPath, root) : QStringLiteral("no Package.resolved"));
        if (!plan.removeIdentities.isEmpty()) releases += QStringLiteral(" (") + plan.removeIdentities.join(QStringLiteral(", ")) + QLatin1Char(')');
        pieces.push_back(releases);
    }
    if (!plan.pods.isEmpty()) pieces.push_back(QStringLiteral("pod update ") + plan.pods.join(QLatin1Char(' ')));
    if (!plan.carthage.isEmpty()) pieces.push_back(QStringLiteral("carthage update ") + plan.carthage.join(QLatin1Char(' ')));
    return pieces.join(QStringLiteral("; ")) + QLatin1Char('.');
}

QString outputSummary(const QString &output)
{
    QStringList lines;
    for (const QStringView piece : QStringView(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        QString line = trimmedBlanks(piece);
        if (!line.isEmpty()) lines.push_back(std::move(line));
    }
    // Without a line containing "error:" the summary starts at the first line. The match is
    // case-sensitive and may be anywhere in the line, so "fatal error: x" counts.
    qsizetype start = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines.at(i).contains(QLatin1String("error:"))) {
            start = i;
            break;
        }
    }
    const QString joined = lines.mid(start, 12).join(QStringLiteral(" | "));
    // Credentials are removed before the cut to 1,200 characters. Cutting first could split an
    // address so that the part left over is no longer recognised.
    return DiagnosticLogDetails::redactingURLCredentials(joined).left(1200);
}

} // namespace orvane
