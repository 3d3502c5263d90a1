#pragma once
// The saved runs of the console benchmarks, written by the real session store, and the event-loop
// waits they share.
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "OrvaneHarnessCore/Runs/SessionStore.h"
#include "Platform/ModelTask.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QCoro/QCoroTask>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>

namespace bench {

struct ConsoleRuns {
    QStringList ids;                              // oldest first
    std::unique_ptr<orvane::SessionStore> newest; // kept open, so more output can be appended to it
};

// One output line of run `run`, number `line`, without its line break.
using ConsoleLine = std::function<QByteArray(int run, std::int64_t line)>;

inline QByteArray plainConsoleLine(int run, std::int64_t line)
{
    return "output line " + QByteArray::number(line) + " of run " + QByteArray::number(run);
}

// `records` lines on stdout spread evenly over `runCount` runs of one project, under
// "<root>/sessions", created a second apart from a fixed instant plus `firstSecond`. Each needle is
// appended once to a line of the newest run, the k-th of n at (k + 1) / (n + 2) of the way.
inline ConsoleRuns writeConsoleRuns(const QString &root, std::int64_t records, int runCount, const QStringList &needles = {},
                                    int firstSecond = 0, const ConsoleLine &makeLine = plainConsoleLine)
{
    const QUrl sessions = orvane::fileLocation(root + QStringLiteral("/sessions"), true);
    const std::string container = "/tmp/bench/App.xcodeproj";
    const std::int64_t perRun = records / runCount;
    ConsoleRuns result;
    for (int r = 0; r < runCount; ++r) {
        const QDateTime at = QDateTime(QDate(2025, 3, 4), QTime(5, 0), Qt::UTC).addSecs(firstSecond + r);
        auto store = std::make_unique<orvane::SessionStore>(sessions, nlohmann::json{{"container", container}}, false,
                                                            orvane::fileTranscriptOutput, [at] { return at; });
        QByteArray chunk;
        for (std::int64_t i = 0; i < perRun; ++i) {
            chunk += makeLine(r, i);
            if (r == runCount - 1) {
                for (qsizetype k = 0; k < needles.size(); ++k) {
                    if (i == (k + 1) * perRun / (needles.size() + 2)) chunk += ' ' + needles.at(k).toUtf8();
                }
            }
            chunk += '\n';
            if (chunk.size() > 1 << 20) {
                store->appendStream(QStringLiteral("stdout"), chunk);
                chunk.clear();
            }
        }
        store->appendStream(QStringLiteral("stdout"), chunk);
        result.ids.push_back(store->id());
        if (r == runCount - 1) result.newest = std::move(store);
    }
    return result;
}

// Runs the event loop until `done` holds.
inline void spin(const std::function<bool()> &done)
{
    while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

inline void await(platform::ModelTask<> task)
{
    bool finished = false;
    [](platform::ModelTask<> inner, bool *flag) -> QCoro::Task<> {
        co_await std::move(inner);
        *flag = true;
    }(std::move(task), &finished);
    spin([&] { return finished; });
}

} // namespace bench
