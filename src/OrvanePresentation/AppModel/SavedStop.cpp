// Reading the stop snapshots a run session saved: every key is optional and typed, so a damaged or
// older file still shows what it holds.
#include "OrvanePresentation/AppModel/SavedStop.h"

#include "OrvaneHarnessCore/Console/EvidenceErrors.h"
#include "OrvaneHarnessCore/Console/SessionArtifacts.h"
#include "OrvaneHarnessCore/ProjectDetails/JsonDocument.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "OrvanePresentation/AppModel/PresentationError.h"

#include <QtCore/QCollator>
#include <QtCore/QFile>
#include <QtCore/QLocale>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

namespace {

using nlohmann::json;

// The result points into the caller's document and is valid only while that document lives
// unchanged. Null means a missing key or a parent that is not an object; a JSON null is returned
// as a value and fails the type tests of the callers.
const json *member(const json &object, const char *key)
{
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// A whole JSON number: 1 and 1.0 count, 1.5 and numbers beyond 64 bits do not.
std::optional<std::int64_t> integer(const json &object, const char *key)
{
    const json *value = member(object, key);
    if (!value) return std::nullopt;
    // Tested first because the library counts unsigned numbers as integers too; reading a value
    // above the signed maximum as signed would turn it negative.
    if (value->is_number_unsigned()) {
        const auto unsignedValue = value->get<std::uint64_t>();
        if (unsignedValue > std::uint64_t(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return std::int64_t(unsignedValue);
    }
    if (value->is_number_integer()) return value->get<std::int64_t>();
    if (value->is_number_float()) {
        const double number = value->get<double>();
        // 2^63 itself is out of range; every double below it converts exactly.
        if (!std::isfinite(number) || std::floor(number) != number || number < -9223372036854775808.0 || number >= 9223372036854775808.0)
            return std::nullopt;
        return std::int64_t(number);
    }
    return std::nullopt;
}

std::optional<QString> text(const json &object, const char *key)
{
    const json *value = member(object, key);
    // A value of another type counts as missing, so a number under "name" leads to the caller's
    // fallback text and not to an exception.
    if (!value || !value->is_string()) return std::nullopt;
    return QString::fromStdString(value->get_ref<const std::string &>());
}

bool isTrue(const json &object, const char *key)
{
    const json *value = member(object, key);
    // Only a literal true counts; 1 or "true" does not.
    return value && value->is_boolean() && value->get<bool>();
}

const json *object(const json &parent, const char *key)
{
    const json *value = member(parent, key);
    return value && value->is_object() ? value : nullptr;
}

// An array counts only when every element has the expected type.
const json *arrayOf(const json &parent, const char *key, bool (json::*is)() const noexcept)
{
    const json *value = member(parent, key);
    // An empty array passes, so null means missing or mistyped, never empty. One wrong element
    // rejects the whole array, which lets callers use the elements without testing them again.
    if (!value || !value->is_array()) return nullptr;
    for (const json &element : *value) {
        if (!(element.*is)()) return nullptr;
    }
    return value;
}

// These two accept a null parent, so a lookup through a nested object needs no check in between.
std::optional<std::int64_t> integerIn(const json *parent, const char *key) { return parent ? integer(*parent, key) : std::nullopt; }
std::optional<QString> textIn(const json *parent, const char *key) { return parent ? text(*parent, key) : std::nullopt; }

} // namespace

InspectorFrame savedFrame(const json &frame, qsizetype index)
{
    InspectorFrame row;
    // A frame without an id gets one from its position: -1 for index 0, -2 for index 1. These stay
    // distinct within the stack and apart from non-negative saved ids.
    row.id = integer(frame, "id").value_or(-(std::int64_t(index) + 1));
    row.name = text(frame, "name").value_or(QStringLiteral("Unknown frame"));
    row.location = frameLocation(textIn(object(frame, "source"), "path"), integer(frame, "line"), text(frame, "instructionPointerReference"));
    return row;
}

InspectorVariable savedVariable(const json &variable, qsizetype index, std::int64_t scopeID)
{
    InspectorVariable row;
    // The id joins scope and position, so the first variable of scope 3 is "3-0"; equal names in
    // one scope stay distinct.
    row.id = QString::number(scopeID) + QLatin1Char('-') + QString::number(index);
    row.name = text(variable, "name").value_or(QString());
    // A value the debugger could not read was kept as its reason.
    const std::optional<QString> error = text(variable, "valueError");
    // A saved value wins over a saved reason, and the reason over the bare word.
    row.value = text(variable, "value").value_or(error ? QStringLiteral("Unavailable (%1)").arg(*error) : QStringLiteral("Unavailable"));
    row.type = text(variable, "type").value_or(QString());
    row.childReference = 0; // a saved value has no live children; a register group gets its registers
    return row;
}

QString SavedStop::upperFramesNotKeptText(qsizetype count)
{
    return count == 1 ? QStringLiteral("The values of 1 frame above the captured frame were not kept.")
                      : QStringLiteral("The values of %1 frames above the captured frame were not kept.").arg(count);
}

QString SavedStop::frameNotKeptText(qsizetype count)
{
    return count == 1 ? QStringLiteral("Not saved: the frame above the captured frame was not kept.")
                      : QStringLiteral("Not saved: %1 frames above the captured frame were not kept, this one among them.").arg(count);
}

// Only a root that is not an object is refused here. Below it, each section is read on its own, so
// a mistyped one falls back or stays empty without losing the others. Each list is cut at its
// limit, which bounds what a huge snapshot can put on display.
SavedStop SavedStop::read(const QByteArray &data)
{
    const json document = parseJsonDocument(data);
    if (!document.is_object()) throw PresentationError(QStringLiteral("The saved snapshot is not a JSON object."));

    SavedStop stop;
    // Stands in for a missing "stop" object so the lookups below need no null check; being static,
    // it outlives the pointer to it.
    static const json emptyRecord = json::object();
    const json *record = object(document, "stop");
    if (!record) record = &emptyRecord;

    if (const json *errors = arrayOf(document, "errors", &json::is_string)) {
        for (const json &error : *errors) stop.issues.push_back(QString::fromStdString(error.get_ref<const std::string &>()));
    }
    // Prepended, so the notice about a partial snapshot comes before the collected errors, while
    // the deadline notice follows them.
    if (isTrue(document, "partial")) stop.issues.prepend(QStringLiteral("This snapshot is partial."));
    if (isTrue(document, "deadlineExceeded")) stop.issues.push_back(QStringLiteral("Snapshot collection reached its deadline."));

    if (const json *threads = arrayOf(document, "threads", &json::is_object)) {
        const qsizetype count = std::min<qsizetype>(qsizetype(threads->size()), threadLimit);
        for (qsizetype i = 0; i < count; ++i) {
            const json &entry = (*threads)[std::size_t(i)];
            const json *thread = object(entry, "thread");
            const std::optional<std::int64_t> id = integerIn(thread, "id");
            if (!id) continue; // still counted among the entries read
            InspectorThread row;
            row.id = *id;
            row.name = textIn(thread, "name").value_or(QStringLiteral("Thread ") + QString::number(*id));
            const std::optional<QString> error = text(entry, "error");
            // Truncation adds to a recorded error instead of replacing it: "Timed out." becomes
            // "Timed out. Stack is incomplete."
            if (isTrue(entry, "framesTruncated"))
                row.issue = error ? *error + QStringLiteral(" Stack is incomplete.") : QStringLiteral("Stack is incomplete.");
            else
                row.issue = error;
            stop.threads.push_back(row);

            // Stays empty when the stack is missing or mistyped, and is still stored, so each
            // thread kept has an entry in the frames map.
            QList<InspectorFrame> frames;
            const json *stack = object(entry, "stack");
            if (const json *stackFrames = stack ? arrayOf(*stack, "stackFrames", &json::is_object) : nullptr) {
                const qsizetype frameCount = std::min<qsizetype>(qsizetype(stackFrames->size()), frameLimit);
                for (qsizetype f = 0; f < frameCount; ++f) frames.push_back(savedFrame((*stackFrames)[std::size_t(f)], f));
            }
            stop.frames.insert(*id, frames); // a later entry of the same thread wins
        }
    }

    // One scope entry as the scope `scopeID`, its variables kept; its problems go to `issues` when given.
    std::int64_t nextGroupReference = 1;
    // The reference counter is shared by every call, so group references are unique across the
    // whole snapshot. It starts at 1 because a childReference of 0 marks a row without children.
    const auto readScope = [&stop, &nextGroupReference](const json &entry, std::int64_t scopeID, QStringList *issues) {
        const std::optional<QString> name = textIn(object(entry, "scope"), "name");
        QList<InspectorVariable> variables;
        const json *list = arrayOf(entry, "variables", &json::is_object);
        if (list) {
            const qsizetype variableCount = std::min<qsizetype>(qsizetype(list->size()), variableLimit);
            for (qsizetype v = 0; v < variableCount; ++v) variables.push_back(savedVariable((*list)[std::size_t(v)], v, scopeID));
        }
        // The groups were read in the order of the scope's variables that have children, each holding its
        // variable: that row expands to the group's registers.
        const json *groups = arrayOf(entry, "registerGroups", &json::is_object);
        // Advances only at variables with children. Given references 0, 5 and 6 and two groups,
        // the second variable takes group 0 and the third takes group 1.
        std::size_t group = 0;
        // The rows were cut at variableLimit, so v also stays within the longer saved list.
        for (qsizetype v = 0; list && groups && v < variables.size() && group < groups->size(); ++v) {
            const json &variable = (*list)[std::size_t(v)];
            const std::optional<std::int64_t> reference = integer(variable, "variablesReference");
            if (!reference || *reference <= 0) continue;
            // The cursor moves before the group is checked, so an unusable group still uses up its
            // turn and later variables keep their own groups.
            const json &kept = (*groups)[group++];
            const json *holder = object(kept, "group");
            const json *registers = arrayOf(kept, "registers", &json::is_object);
            // The names must agree as a guard against pairing registers with the wrong row; on a
            // mismatch the row simply stays without children.
            if (!holder || !registers || text(*holder, "name") != text(variable, "name")) continue;
            QList<InspectorVariable> rows;
            const qsizetype registerCount = std::min<qsizetype>(qsizetype(registers->size()), variableLimit);
            for (qsizetype r = 0; r < registerCount; ++r) {
                InspectorVariable row = savedVariable((*registers)[std::size_t(r)], r, scopeID);
                // The id from savedVariable would repeat that of a variable in the same scope, so
                // it is rebuilt on the parent's: register 0 of variable "1-2" becomes "1-2-0".
                row.id = variables[v].id + QLatin1Char('-') + QString::number(r);
                rows.push_back(row);
            }
            // The saved reference served only to show that children existed; this new number is
            // the key under which their rows are found in groupRegisters.
            variables[v].childReference = nextGroupReference;
            stop.groupRegisters.insert(nextGroupReference++, rows);
        }
        stop.variables.insert(scopeID, variables);
        if (issues) {
            if (const std::optional<QString> error = text(entry, "error")) issues->push_back(*error);
            if (isTrue(entry, "variablesTruncated"))
                issues->push_back(QStringLiteral("Some ") + name.value_or(QStringLiteral("scope")) + QStringLiteral(" values were not captured."));
        }
        return InspectorScope{scopeID, name.value_or(QStringLiteral("Scope")), false};
    };
    if (const json *scopes = arrayOf(document, "selectedFrameScopes", &json::is_object)) {
        const qsizetype count = std::min<qsizetype>(qsizetype(scopes->size()), scopeLimit);
        // Scope ids are positions counted from 1 and serve as keys in the variables map.
        for (qsizetype k = 0; k < count; ++k) stop.scopes.push_back(readScope((*scopes)[std::size_t(k)], k + 1, &stop.issues));
    }
    // The frames above the captured one: what failed of them is in "errors" already.
    if (const json *frames = arrayOf(document, "upperFrameScopes", &json::is_object)) {
        // Both kinds of scope share the variables map, so these ids start past the highest one a
        // captured scope can have. With a limit of 20, the captured scopes use 1 to 20 and these
        // begin at 21.
        std::int64_t nextScopeID = scopeLimit + 1;
        const qsizetype count = std::min<qsizetype>(qsizetype(frames->size()), upperFrameLimit);
        for (qsizetype f = 0; f < count; ++f) {
            const json &entry = (*frames)[std::size_t(f)];
            const std::optional<std::int64_t> frameID = integerIn(object(entry, "frame"), "id");
            const json *scopes = arrayOf(entry, "scopes", &json::is_object);
            // A skipped entry uses no scope ids but still counts towards upperFrameLimit.
            if (!frameID || !scopes) continue;
            QList<InspectorScope> rows;
            const qsizetype scopeCount = std::min<qsizetype>(qsizetype(scopes->size()), scopeLimit);
            // The id runs on from frame to frame: if the first frame takes 21 and 22, the next
            // starts at 23. Restarting it would overwrite the earlier frame's variables.
            for (qsizetype k = 0; k < scopeCount; ++k) rows.push_back(readScope((*scopes)[std::size_t(k)], nextScopeID++, nullptr));
            stop.upperFrameScopes.insert(*frameID, rows);
        }
    }

    if (const std::optional<std::int64_t> notKept = integer(document, "upperFramesNotKept"); notKept && *notKept > 0) {
        // Capped while still 64 bits wide, so an absurd count in the file cannot reach the message
        // or overflow a narrower type.
        stop.upperFramesNotKept = qsizetype(std::min<std::int64_t>(*notKept, frameLimit));
        stop.issues.push_back(upperFramesNotKeptText(stop.upperFramesNotKept));
    }

    stop.capturedAt = text(document, "capturedAt").value_or(QStringLiteral("Unknown time"));
    // The first of description, text and reason that is a string wins, even when it is empty;
    // "Stopped" is used only when all three are absent.
    stop.description = text(*record, "description")
                           .value_or(text(*record, "text").value_or(text(*record, "reason").value_or(QStringLiteral("Stopped"))));
    stop.capturedThread = integer(*record, "threadId");
    // Without a recorded thread, the first one kept is taken. The captured frame has no such
    // fallback and stays unset.
    if (!stop.capturedThread && !stop.threads.isEmpty()) stop.capturedThread = stop.threads.first().id;
    stop.capturedFrame = integerIn(object(document, "selectedFrame"), "id");
    return stop;
}

SavedStop SavedStop::load(const QUrl &file)
{
    // Opened without following a link and without blocking on a named pipe; only a regular file is read.
    const EvidenceFile opened = SessionArtifacts::openEvidenceFile(file);
    struct stat info;
    // Asks the open descriptor rather than the path, so the size belongs to the very file being
    // read even if the name is replaced meanwhile.
    if (::fstat(opened.fd(), &info) != 0) throw posixError(errno);
    const auto tooLarge = [] { return PresentationError(QStringLiteral("The saved snapshot exceeds the 64 MiB display limit.")); };
    // Refuses an oversized file before any memory is reserved for it.
    if (info.st_size > displayLimit) throw tooLarge();
    QByteArray data;
    data.reserve(qsizetype(info.st_size) + 1);
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(opened.fd(), buffer, sizeof buffer);
        if (got < 0) {
            // A signal interrupted the call before any data arrived, so it is simply repeated.
            if (errno == EINTR) continue;
            throw posixError(errno);
        }
        if (got == 0) break;
        // Tested before appending, so the buffer never grows past the limit.
        if (data.size() + got > displayLimit) throw tooLarge(); // it grew while being read
        data.append(buffer, got);
    }
    return read(data);
}

QList<SavedStopChoice> listSavedStops(const QUrl &folder)
{
    const QByteArray path = QFile::encodeName(filePath(folder));
    struct stat info;
    // A folder that does not exist means no snapshots, not an error. Other lstat failures fall
    // through to opendir, which reports them. Because lstat does not follow links, a dangling link
    // counts as present and ends in the error below.
    if (::lstat(path.constData(), &info) != 0 && errno == ENOENT) return {};
    DIR *directory = ::opendir(path.constData());
    if (!directory) throw posixError(errno);
    QStringList names;
    errno = 0;
    while (const dirent *entry = ::readdir(directory)) {
        const QString name = QFile::decodeName(entry->d_name);
        // readdir returns null both at the end and on failure, and only errno tells them apart. It
        // is cleared after the name is decoded and before any continue, so that a leftover value
        // cannot pass for a listing error.
        errno = 0;
        if (name == QLatin1String(".") || name == QLatin1String("..")) continue;
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        // The dot must not come first, so a file named just ".json" is left out, and "stop.1.json"
        // is kept. The suffix is matched with its case.
        if (dot > 0 && QStringView(name).sliced(dot + 1) == QLatin1String("json")) names.push_back(name);
    }
    // Saved before closedir, which may change errno; the directory is closed before the error is
    // thrown.
    const int listingError = errno;
    ::closedir(directory);
    if (listingError != 0) throw posixError(listingError);

    // The order people read: stop-2 before stop-10, case ignored; the C locale has no numeric order.
    QLocale locale;
    if (locale.language() == QLocale::C) locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Names the collator finds equal, such as "Stop-1" and "stop-1", keep the order in which the
    // directory gave them.
    std::stable_sort(names.begin(), names.end(), [&](const QString &a, const QString &b) { return collator.compare(a, b) < 0; });
    // Must follow the sort: it keeps the end of the list, so numbered names lose their lowest
    // numbers. With a limit of 100 and 120 names, the first 20 go.
    if (names.size() > SavedStop::listLimit) names = names.mid(names.size() - SavedStop::listLimit);

    QList<SavedStopChoice> choices;
    choices.reserve(names.size());
    const QString base = filePath(folder);
    for (const QString &name : std::as_const(names)) {
        const QString file = base.endsWith(QLatin1Char('/')) ? base + name : base + QLatin1Char('/') + name;
        // The label drops only the last suffix: "stop-2.json" is shown as "stop-2".
        choices.push_back(SavedStopChoice{fileLocation(file), name.left(name.lastIndexOf(QLatin1Char('.')))});
    }
    return choices;
}

} // namespace orvane
