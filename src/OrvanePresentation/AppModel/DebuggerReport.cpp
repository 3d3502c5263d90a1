// The debugger report: one registered run's live stop as JSON, built straight from its debugger for a
// controlling device. It neither reads nor changes the window's inspector.
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"

#include "Platform/JsonWriter.h"
#include "Platform/UserError.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace orvane {

namespace {

using OrderedJson = nlohmann::ordered_json;

// What a report can hold. The three lists are written even when empty, as [], while each unset
// optional leaves its key out of the JSON.
struct Report {
    QString title;
    bool paused = false;
    QList<DebugThread> threads;
    QList<DebugFrame> frames;
    QList<DebugVariable> variables;
    std::optional<QString> issue;
    std::optional<std::int64_t> threadID;
    std::optional<std::int64_t> frameID;
};

// A report without rows, the starting point of a live stop and of the answers that never reach the
// debugger.
Report titled(const QString &title, bool paused = false)
{
    Report report;
    report.title = title;
    report.paused = paused;
    return report;
}

// Written by hand because it is needed just when encoding has failed. It has the five keys that
// encoded() writes for every report, so a reader can parse it the same way.
const QString unencodableReport =
    QStringLiteral(R"({"title":"The debugger report could not be encoded.","paused":false,"threads":[],"frames":[],"variables":[]})");

// Members in declaration order; absent members are left out.
OrderedJson encoded(const Report &report)
{
    OrderedJson document = OrderedJson::object();
    document["title"] = report.title.toStdString();
    document["paused"] = report.paused;
    OrderedJson threads = OrderedJson::array();
    // Each inner pair begins with a string, so the JSON library takes the braces as an object with
    // two members and not as an array of arrays.
    for (const DebugThread &thread : report.threads) threads.push_back(OrderedJson{{"id", thread.id}, {"name", thread.name.toStdString()}});
    document["threads"] = std::move(threads);
    OrderedJson frames = OrderedJson::array();
    for (const DebugFrame &frame : report.frames) {
        OrderedJson object = OrderedJson::object();
        object["id"] = frame.id;
        object["name"] = frame.name.toStdString();
        if (frame.sourcePath) object["sourcePath"] = frame.sourcePath->toStdString();
        if (frame.line) object["line"] = *frame.line;
        if (frame.instructionPointer) object["instructionPointer"] = frame.instructionPointer->toStdString();
        frames.push_back(std::move(object));
    }
    document["frames"] = std::move(frames);
    OrderedJson variables = OrderedJson::array();
    for (const DebugVariable &variable : report.variables) {
        OrderedJson object = OrderedJson::object();
        object["name"] = variable.name.toStdString();
        object["value"] = variable.value.toStdString();
        if (variable.type) object["type"] = variable.type->toStdString();
        object["variablesReference"] = variable.variablesReference;
        variables.push_back(std::move(object));
    }
    document["variables"] = std::move(variables);
    if (report.issue) document["issue"] = report.issue->toStdString();
    if (report.threadID) document["threadID"] = *report.threadID;
    if (report.frameID) document["frameID"] = *report.frameID;
    return document;
}

QString reportText(const Report &report)
{
    // Whatever the encoding throws ends here as the fixed text, so a caller gets a JSON document
    // either way.
    try {
        return QString::fromUtf8(platform::writeJson(encoded(report), platform::JsonLayout::compact, platform::JsonKeys::encodingOrder));
    } catch (...) {
        return unencodableReport;
    }
}

// Wraps a text that is already known in a task, so that debuggerReport, which is no coroutine
// itself, can return the same type on every path.
QCoro::Task<QString> finishedReport(QString text) { co_return text; }

// Fills the report from the debugger; a failed request throws and discards what came before.
QCoro::Task<> askDebugger(std::shared_ptr<AppRunSession> session, std::optional<std::int64_t> threadID, std::optional<std::int64_t> frameID,
                          Report *report)
{
    // The lists are kept in locals and copied into the report only after the last request of a
    // path has returned, so a request that throws leaves the report as it was passed in.
    const QList<DebugThread> threads = co_await session->threads();
    if (threads.isEmpty()) co_return;
    // The requested thread is a preference, not a condition: with threads 1 and 4, asking for 7 or
    // for none gives thread 1.
    auto thread = std::find_if(threads.cbegin(), threads.cend(), [&](const DebugThread &t) { return threadID && t.id == *threadID; });
    if (thread == threads.cend()) thread = threads.cbegin();
    const std::int64_t chosenThread = thread->id;

    // Only one page of frames is fetched, from the first on. A requested frame that lies beyond it
    // is not found, and the first frame is used in its place.
    const QList<DebugFrame> frames = co_await session->stackTrace(chosenThread, 0, OrvaneAppModel::reportPageSize);
    if (frames.isEmpty()) {
        report->threads = threads;
        report->threadID = chosenThread;
        co_return;
    }
    auto frame = std::find_if(frames.cbegin(), frames.cend(), [&](const DebugFrame &f) { return frameID && f.id == *frameID; });
    if (frame == frames.cend()) frame = frames.cbegin();
    const std::int64_t chosenFrame = frame->id;

    const QList<DebugScope> scopes = co_await session->scopes(chosenFrame);
    // A frame without scopes is a result, not a failure: threads and frames are reported, and the
    // variables stay empty.
    if (scopes.isEmpty()) {
        report->threads = threads;
        report->frames = frames;
        report->threadID = chosenThread;
        report->frameID = chosenFrame;
        co_return;
    }
    auto scope = std::find_if(scopes.cbegin(), scopes.cend(), [](const DebugScope &s) { return !s.expensive; });
    if (scope == scopes.cend()) scope = scopes.cbegin(); // unlike the inspector, an expensive scope will do

    const QList<DebugVariable> variables = co_await session->variables(scope->variablesReference, 0, OrvaneAppModel::reportPageSize);
    report->threads = threads;
    report->frames = frames;
    report->variables = variables;
    report->threadID = chosenThread;
    report->frameID = chosenFrame;
}

// The session is taken as a shared pointer by value, so it stays alive across the awaits even if
// the registry drops the run meanwhile.
QCoro::Task<QString> liveReport(std::shared_ptr<AppRunSession> session, std::optional<std::int64_t> threadID,
                                std::optional<std::int64_t> frameID)
{
    Report report = titled(QStringLiteral("Live stop"), true);
    std::exception_ptr failure;
    try {
        co_await askDebugger(session, threadID, frameID, &report);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Starts over from an empty report, so that a failure shows its reason and no rows. The
        // ids are the ones the caller asked for, whereas a successful report names the thread and
        // frame that were chosen.
        report = titled(QStringLiteral("Live stop"), true);
        report.issue = platform::errorDescription(failure);
        report.threadID = threadID;
        report.frameID = frameID;
    }
    co_return reportText(report);
}

} // namespace

// Only a paused session is asked anything. An unknown session and one in another state are
// answered at once from here, the first with an issue and the second by its title alone.
QCoro::Task<QString> OrvaneAppModel::debuggerReport(const QString &sessionID, std::optional<std::int64_t> threadID,
                                                 std::optional<std::int64_t> frameID)
{
    // The registry is read now, on the GUI thread; the rest touches only the session.
    const std::shared_ptr<AppRunSession> session = m_runs.value(sessionID);
    if (!session) {
        Report report = titled(QStringLiteral("No stopped session"));
        report.issue = QStringLiteral("Current threads are available only while this app is paused in a live Orvane session.");
        return finishedReport(reportText(report));
    }
    if (session->state() != AppRunState::paused) return finishedReport(reportText(titled(QStringLiteral("Pause the app to inspect its state"))));
    return liveReport(session, threadID, frameID);
}

} // namespace orvane
