/*
 * Builds the JSON snapshot of a stopped program by querying a debugger for threads, stacks,
 * exception details, modules and the scopes and variables of chosen frames, under one time budget.
 * SnapshotCollector::collect drives the work, while a Collection made for that call carries the
 * deadline, the error texts and the flag that something was lost. A failed query becomes text in
 * the snapshot and does not end the collection; cancellation and a failing file write do end it.
 * The file is written at the start, after the stacks and at the end, so an interrupted run leaves
 * its latest completed stage on disk.
 */
#include "OrvaneHarnessCore/Runs/SnapshotCollector.h"

#include "OrvaneHarnessCore/Build/StackPage.h"
#include "OrvaneHarnessCore/Runs/SessionStore.h"
#include "Platform/HarnessError.h"
#include "Platform/UserError.h"
#include "Platform/JsonMember.h"

#include <QtCore/QDateTime>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <variant>

using nlohmann::json;

namespace orvane {

namespace {

// The integer value of a JSON number that is an integer; huge unsigned values saturate.
std::optional<std::int64_t> saturatedInteger(const json &value)
{
    // Unsigned is tested first because is_number_integer() is true for unsigned values as well.
    // 18446744073709551615 does not fit the signed type and comes back as 9223372036854775807, so
    // it still counts as a positive reference or a large total and does not turn negative.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        return number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? std::numeric_limits<std::int64_t>::max()
                                                                                            : static_cast<std::int64_t>(number);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    return std::nullopt;
}

// The member `key` of an object, or null when the value is no object or lacks it.
const json &memberOrMissing(const json &object, const char *key)
{
    // One shared null stands in for a missing member, so callers can chain lookups without testing
    // each level. A found member is returned by reference into the object, so the result must not
    // outlive that object or a change to it.
    static const json missing;
    if (!object.is_object()) return missing;
    const auto found = object.find(key);
    return found == object.end() ? missing : *found;
}

std::optional<std::int64_t> saturatedIntegerMember(const json &object, const char *key) { return saturatedInteger(memberOrMissing(object, key)); }

// Returns a copy of the array, so the caller may overwrite that member in the object afterwards,
// as the modules step in collect does. A missing member or one of another type counts as an empty
// list.
json listMember(const json &object, const char *key)
{
    const json &value = memberOrMissing(object, key);
    return value.is_array() ? value : json::array();
}

// Shorter lists are kept whole; the caller has to work out from the original size whether anything
// was cut.
json firstElements(const json &list, std::size_t count)
{
    json kept = json::array();
    for (std::size_t i = 0; i < list.size() && i < count; ++i) kept.push_back(list[i]);
    return kept;
}

// A body that is no object is replaced by an empty one, because the callers assign members by
// name, which nlohmann::json refuses with an exception on an array or a string.
json objectOrEmpty(json value) { return value.is_object() ? std::move(value) : json::object(); }

// The variables as kept: a value the adapter marks as an error ("<error: unknown error>") is none of the
// program's, so it is kept as unavailable, with the adapter's words as "valueError".
json keptVariables(const json &list, std::size_t count)
{
    static const std::string open = "<error: ";
    json kept = firstElements(list, count);
    for (json &variable : kept) {
        const auto value = variable.is_object() ? variable.find("value") : variable.end();
        if (!variable.is_object() || value == variable.end() || !value->is_string()) continue;
        const std::string &text = value->get_ref<const std::string &>();
        // The size test also makes back() valid, since the text is then longer than the eight
        // characters of the opening. Text without the closing ">" stays an ordinary value.
        if (text.size() <= open.size() || text.compare(0, open.size(), open) != 0 || text.back() != '>') continue;
        // The reason is copied before the erase, because "text" refers into the very element that
        // is removed next. "<error: unknown error>" has 22 characters, so the cut is 13 characters
        // from position 8: "unknown error".
        const std::string reason = text.substr(open.size(), text.size() - open.size() - 1);
        variable.erase(value);
        variable["valueError"] = reason;
    }
    return kept;
}

// The decimal text of a JSON integer, signed or unsigned.
QString integerText(const json &value)
{
    // Prints the unsaturated number, unlike saturatedInteger. The value must already be known to
    // be an integer; collect checks that before each call.
    if (value.is_number_unsigned()) return QString::number(value.get<std::uint64_t>());
    return QString::number(value.get<std::int64_t>());
}

double uptimeSeconds()
{
    // A steady clock keeps changes of the system time from stretching or shortening the budget.
    // Only differences between two readings mean anything.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The state of one collection: the deadline, the errors met and whether anything was lost.
struct Collection {
    // Held by reference, so a Collection must not outlive the collector it was made for.
    const SnapshotCollector &collector;
    double deadline = 0;
    json errors = json::array();
    // Set for truncation as well as for errors, so it can be true while "errors" is empty; it ends
    // up as the snapshot's "partial".
    bool problem = false;

    double now() const { return collector.clock ? collector.clock() : uptimeSeconds(); }
    bool beforeDeadline() const { return now() < deadline; }

    // Keeps the text and the flag in step. query() does not call this itself; its callers do, each
    // with a prefix that tells which step failed.
    void fail(const QString &prefix, const QString &error)
    {
        errors.push_back((prefix + error).toStdString());
        problem = true;
    }

    // One query with the run's cancellation and the time left checked first; returns the body or
    // the error's text.
    std::variant<json, QString> query(const QString &command, const json &arguments) const
    {
        // Exceptions from here, cancellation included, are turned into text. A cancelled run is
        // therefore not stopped by this method, and collect calls cancellation.check() itself to
        // let the exception out.
        try {
            collector.cancellation.check();
            const double remaining = deadline - now();
            if (!(remaining > 0)) throw platform::HarnessError(QStringLiteral("Snapshot deadline exceeded"));
            if (!collector.request) throw platform::HarnessError(QStringLiteral("No debugger connection"));
            // The time allowed is the smaller of what is left and the limit for one query: with
            // 1.5 seconds left and a larger limit, the request gets 1.5, so a single slow answer
            // is not granted more than the remaining budget.
            return collector.request(command, arguments, std::min(remaining, SnapshotCollector::queryTimeoutLimit));
        } catch (...) {
            return platform::errorDescription(std::current_exception());
        }
    }

    bool preferred(const json &frame) const
    {
        // With a root set, only the source path decides and the name is not looked at. The added
        // "/" keeps sibling folders out: root "/work/app" matches "/work/app/main.c" but not
        // "/work/application/main.c".
        if (collector.preferredSourceRoot) {
            const std::optional<QString> path = platform::optionalMember<QString>(memberOrMissing(frame, "source"), "path");
            return path && path->startsWith(*collector.preferredSourceRoot + QLatin1Char('/'));
        }
        const std::optional<QString> name = platform::optionalMember<QString>(frame, "name");
        return name && name->contains(QLatin1String("fixture"), Qt::CaseSensitive);
    }

    // Everything a "variables" query returned for a reference (one more than is kept), or the error.
    std::variant<json, QString> variables(const json &reference) const
    {
        // Asking for one more than the limit tells a list of exactly the limit from a longer one
        // without a second query. The reference is sent as the adapter gave it, not in its
        // saturated form.
        auto answer = query(QStringLiteral("variables"),
                            json{{"variablesReference", reference}, {"start", 0}, {"count", SnapshotCollector::variableLimit + 1}});
        if (auto *error = std::get_if<QString>(&answer)) return *error;
        return listMember(std::get<json>(answer), "variables");
    }

    json scopeEntry(const json &scope)
    {
        json entry = {{"scope", scope}};
        const json &reference = memberOrMissing(scope, "variablesReference");
        const std::optional<std::int64_t> referenceValue = saturatedInteger(reference);
        // In the debug adapter protocol a reference of 0 means there is nothing to fetch, so the
        // entry holds just the scope, and this is not recorded as an error.
        if (!referenceValue || *referenceValue <= 0) return entry;

        auto answer = variables(reference);
        if (auto *error = std::get_if<QString>(&answer)) {
            entry["error"] = error->toStdString();
            fail(QStringLiteral("Variables: "), *error);
            return entry;
        }
        const json &list = std::get<json>(answer);
        const bool truncated = list.size() > SnapshotCollector::variableLimit;
        // Only the copy in the entry is cut and has its error values rewritten; "list" stays as
        // received for the register groups below.
        entry["variables"] = keptVariables(list, SnapshotCollector::variableLimit);
        entry["variablesTruncated"] = truncated;
        entry["childValuesCaptured"] = false;
        if (truncated) problem = true;
        // The lower-cased name is searched, so both "Registers" and "General Purpose Registers"
        // match.
        if (platform::optionalMember<QString>(scope, "name").value_or(QString()).toLower().contains(QLatin1String("register")))
            addRegisterGroups(entry, list);
        return entry;
    }

    // Each variable of a register scope that has children is a group of registers.
    void addRegisterGroups(json &entry, const json &scopeVariables)
    {
        // Candidates are gathered in full before any is read, so that the comparison after the
        // loop can tell how many were left out.
        json candidates = json::array();
        for (const json &variable : scopeVariables) {
            const std::optional<std::int64_t> reference = saturatedIntegerMember(variable, "variablesReference");
            if (reference && *reference > 0) candidates.push_back(variable);
        }
        json groups = json::array();
        for (const json &group : candidates) {
            if (groups.size() >= SnapshotCollector::registerGroupLimit || !beforeDeadline()) break;
            auto answer = variables(memberOrMissing(group, "variablesReference"));
            if (auto *error = std::get_if<QString>(&answer)) {
                // A failing group ends the step: the entry keeps its "variables" and gains
                // "error", but gets neither "registerGroups" nor "registerGroupsTruncated", even
                // if earlier groups were read.
                entry["error"] = error->toStdString();
                fail(QStringLiteral("Variables: "), *error);
                return;
            }
            const json &registers = std::get<json>(answer);
            const bool truncated = registers.size() > SnapshotCollector::variableLimit;
            groups.push_back(json{{"group", group},
                                  {"registers", keptVariables(registers, SnapshotCollector::variableLimit)},
                                  {"truncated", truncated}});
            if (truncated) problem = true;
        }
        // Covers both ways out of the loop, the group limit and the deadline: three candidates
        // with time for two give 2 < 3, hence true.
        const bool groupsTruncated = groups.size() < candidates.size();
        entry["registerGroups"] = std::move(groups);
        entry["registerGroupsTruncated"] = groupsTruncated;
        if (groupsTruncated) problem = true;
    }

    // The scope entries of one frame (at most 16, each with its variables and register groups), or the
    // error of its "scopes" query; the caller records that error under its own prefix.
    std::variant<json, QString> frameScopes(const json &frameID, bool *truncated)
    {
        auto answer = query(QStringLiteral("scopes"), json{{"frameId", frameID}});
        if (auto *error = std::get_if<QString>(&answer)) return *error;
        const json scopes = listMember(std::get<json>(answer), "scopes");
        json entries = json::array();
        // A scope whose variables could not be read still gets an entry, so the size comparison
        // below counts only scopes dropped by the limit or the deadline: 20 scopes cut to 16 give
        // true. When the "scopes" query fails, "truncated" is left untouched, which is why callers
        // set it to false first.
        for (std::size_t index = 0; index < scopes.size() && index < SnapshotCollector::scopeLimit; ++index) {
            if (!beforeDeadline()) break;
            entries.push_back(scopeEntry(scopes[index]));
        }
        *truncated = entries.size() < scopes.size();
        if (*truncated) problem = true;
        return entries;
    }
};

} // namespace

json SnapshotCollector::collect(const json &stop, StopClassification classification, SessionStore &store, const QString &path) const
{
    Collection run{*this};
    // Taken before the first write, so the time spent on that write counts against the budget and
    // in "durationSeconds".
    const double start = run.now();
    json snapshot = {
        {"capturedAt", QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString()},
        {"stop", stop},
        {"threadLimit", threadLimit},
        {"frameLimitPerThread", frameLimit},
        {"snapshotTimeoutSeconds", budget},
        {"classification", toString(classification).toStdString()},
        {"partial", true},
    };
    // Written with "partial" true before any query, so a collection that is cancelled early still
    // leaves a record of the stop.
    store.writeFile(path, snapshot);
    run.deadline = start + budget;

    json threadList = json::array();
    // Without a thread list the loop below has nothing to do, but the exception and module queries
    // can still run.
    if (auto answer = run.query(QStringLiteral("threads"), json::object()); auto *error = std::get_if<QString>(&answer))
        run.fail(QStringLiteral("Threads: "), *error);
    else
        threadList = listMember(std::get<json>(answer), "threads");
    if (threadList.size() > threadLimit) run.problem = true;

    // After this block the value is either an integer or null, and later steps rely on that. The
    // stop's own thread wins; otherwise the first listed thread is taken, and null means that no
    // stack is chosen for scopes and no exception details are requested.
    json stoppedThread = memberOrMissing(stop, "threadId");
    if (!saturatedInteger(stoppedThread)) {
        stoppedThread = threadList.empty() ? json() : memberOrMissing(threadList.front(), "id");
        if (!saturatedInteger(stoppedThread)) stoppedThread = json();
    }

    json threads = json::array();
    json frameNames = json::array();
    json candidateFrames = json::array();
    for (std::size_t index = 0; index < threadList.size() && index < threadLimit; ++index) {
        // Needed in addition to the check in query(), whose exception only becomes an error text;
        // without this one a cancelled run would go on through the remaining threads.
        cancellation.check();
        if (!run.beforeDeadline()) break;
        const json &thread = threadList[index];
        const json &id = memberOrMissing(thread, "id");
        // Such a thread gets no entry in "threads", so it also makes "threadsTruncated" true.
        if (!saturatedInteger(id)) {
            run.errors.push_back("Thread has no identifier");
            run.problem = true;
            continue;
        }
        auto answer = run.query(QStringLiteral("stackTrace"), json{{"threadId", id}, {"startFrame", 0}, {"levels", frameLimit + 1}});
        if (auto *error = std::get_if<QString>(&answer)) {
            run.fail(QStringLiteral("Thread ") + integerText(id) + QStringLiteral(": "), *error);
            // The failed thread keeps its place with the error, so "threadsTruncated" counts only
            // threads without an entry.
            threads.push_back(json{{"thread", thread}, {"error", error->toStdString()}, {"framesTruncated", true}});
            continue;
        }
        json stack = objectOrEmpty(std::move(std::get<json>(answer)));
        const StackPage page(stack, frameLimit);
        // Replaces just the frame list; the other members of the adapter's answer stay in "stack".
        stack["stackFrames"] = page.frames;
        threads.push_back(json{{"thread", thread}, {"stack", stack}, {"framesTruncated", page.truncated}});
        if (page.truncated) run.problem = true;
        for (const json &frame : page.frames) {
            if (const auto name = memberOrMissing(frame, "name"); name.is_string()) frameNames.push_back(name);
        }
        // Stays empty when the stopped thread lies past the thread limit, was not reached in time
        // or its stack could not be read. The snapshot then has no "selectedFrame" and no scopes.
        if (!stoppedThread.is_null() && id == stoppedThread) candidateFrames = page.frames;
    }

    snapshot["threads"] = threads;
    snapshot["threadsAvailable"] = threadList.size();
    snapshot["threadsTruncated"] = threads.size() < threadList.size();
    snapshot["frameNames"] = std::move(frameNames);
    // Covers the threads and stacks read so far; the value is set again at the end, once the later
    // steps have had their say.
    snapshot["partial"] = run.problem || threads.size() < threadList.size();
    snapshot["errors"] = run.errors;
    store.writeFile(path, snapshot);

    // Exception details are requested only for a fault, and only when the adapter reports the
    // capability as the JSON value true; a missing member, 1 or "true" does not count.
    if (run.beforeDeadline() && memberOrMissing(capabilities, "supportsExceptionInfoRequest") == json(true) &&
        classification == StopClassification::fault && !stoppedThread.is_null()) {
        auto answer = run.query(QStringLiteral("exceptionInfo"), json{{"threadId", stoppedThread}});
        if (auto *error = std::get_if<QString>(&answer))
            run.fail(QStringLiteral("Exception details: "), *error);
        else
            snapshot["exceptionInfo"] = std::move(std::get<json>(answer));
    }

    if (run.beforeDeadline() && memberOrMissing(capabilities, "supportsModulesRequest") == json(true)) {
        auto answer = run.query(QStringLiteral("modules"), json{{"startModule", 0}, {"moduleCount", moduleLimit + 1}});
        if (auto *error = std::get_if<QString>(&answer)) {
            run.fail(QStringLiteral("Modules: "), *error);
        } else {
            json body = objectOrEmpty(std::move(std::get<json>(answer)));
            const json list = listMember(body, "modules");
            bool truncated = false;
            if (list.size() > moduleLimit) {
                truncated = true;
            } else {
                // A list within the limit may still be incomplete, so the adapter's own total is
                // consulted: if it reports more modules than the limit, the result counts as
                // truncated although the list itself was short enough.
                const std::optional<std::int64_t> total = saturatedIntegerMember(body, "totalModules");
                truncated = total && *total > moduleLimit;
            }
            body["modules"] = firstElements(list, moduleLimit);
            body["truncated"] = truncated;
            snapshot["modules"] = std::move(body);
            if (truncated) run.problem = true;
        }
    }

    if (!candidateFrames.empty()) {
        // The search runs from the top of the stack, so the preferred frame nearest the stop wins.
        // If none matches, the top frame is selected and there are no upper frames to read.
        const auto preferred = std::find_if(candidateFrames.begin(), candidateFrames.end(),
                                            [&run](const json &frame) { return run.preferred(frame); });
        const json &frame = preferred != candidateFrames.end() ? *preferred : candidateFrames.front();
        const json &frameID = memberOrMissing(frame, "id");
        if (run.beforeDeadline() && saturatedInteger(frameID)) {
            snapshot["selectedFrame"] = frame;
            // The frames from the top of the stack down to the selected one are read in that order, as
            // the live inspector reads them (an adapter may answer its first read of a session apart from
            // the later ones), and kept: a stop inside a library keeps the frames that led there.
            json upperFrames = json::array();
            // The index equals the number of frames above the selected one: a match at index 3
            // leaves frames 0, 1 and 2 to read first.
            const auto selected = static_cast<std::size_t>(preferred != candidateFrames.end() ? preferred - candidateFrames.begin() : 0);
            for (std::size_t index = 0; index < selected && index < upperFrameLimit; ++index) {
                if (!run.beforeDeadline()) break;
                const json &upper = candidateFrames[index];
                const json &upperID = memberOrMissing(upper, "id");
                // Passed over without an entry or an error, since scopes cannot be requested
                // without an identifier.
                if (!saturatedInteger(upperID)) continue;
                bool truncated = false;
                auto scopes = run.frameScopes(upperID, &truncated);
                if (auto *error = std::get_if<QString>(&scopes)) {
                    run.fail(QStringLiteral("Scopes of frame ") + integerText(upperID) + QStringLiteral(": "), *error);
                    upperFrames.push_back(json{{"frame", upper}, {"error", error->toStdString()}});
                } else {
                    upperFrames.push_back(json{{"frame", upper}, {"scopes", std::move(std::get<json>(scopes))}, {"scopesTruncated", truncated}});
                }
            }
            if (!upperFrames.empty()) snapshot["upperFrameScopes"] = std::move(upperFrames);
            // The frames right above the selected one past the kept ones: the stop says how many it lost.
            if (selected > upperFrameLimit) {
                // For example, with the selected frame at index 10 and a limit of 8, frames 0 to 7
                // are in reach of the loop and 2 is stored here.
                snapshot["upperFramesNotKept"] = selected - upperFrameLimit;
                run.problem = true;
            }

            bool truncated = false;
            // If the upper frames used up the time, query() refuses this request and the snapshot
            // records "Scopes: Snapshot deadline exceeded" in its errors.
            auto scopes = run.frameScopes(frameID, &truncated);
            if (auto *error = std::get_if<QString>(&scopes)) {
                run.fail(QStringLiteral("Scopes: "), *error);
            } else {
                snapshot["selectedFrameScopes"] = std::move(std::get<json>(scopes));
                snapshot["scopesTruncated"] = truncated;
            }
        }
    }

    // Lets out a cancellation that the queries above turned into text. The final write is then not
    // reached, and the file keeps the state written after the stacks.
    cancellation.check();
    const double end = run.now();
    // The exact opposite of beforeDeadline() for the same reading: started at 100 with a budget of
    // 10, a run that ends at 110 has exceeded it.
    const bool deadlineExceeded = end >= run.deadline;
    if (deadlineExceeded) {
        run.errors.push_back("Snapshot deadline exceeded; remaining queries were skipped");
        run.problem = true;
    }
    snapshot["deadlineExceeded"] = deadlineExceeded;
    snapshot["durationSeconds"] = end - start;
    // Omitted threads need no separate test here: the thread limit and a missing identifier have
    // set the flag already, and a loop ended by the deadline is caught just above as long as the
    // clock does not run backwards.
    snapshot["partial"] = run.problem;
    snapshot["errors"] = run.errors;
    store.writeFile(path, snapshot);
    return snapshot;
}

} // namespace orvane
