#pragma once
// The console on a real model: saved runs written by the real session store into the model's data
// root, read through the real console index when the model selects them.
#include "Orvane/Window/WindowFixture.h"

#include "OrvaneHarnessCore/Runs/SessionStore.h"

#include <QtCore/QDateTime>

namespace console_run_fixture {

using namespace window_fixture;

// `count` lines "<prefix><n>\n".
inline QByteArray outputLines(int count, const char *prefix = "line")
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i) bytes += prefix + QByteArray::number(i) + '\n';
    return bytes;
}

class ConsoleRunTest : public WindowTest {
protected:
    // The model on an empty workspace; copies land in `copied`.
    void openConsole()
    {
        openModel({});
        model->setArtifactEffects(ArtifactEffects{[this](const QString &text) { copied.push_back(text); }, [](const QUrl &, std::function<void(bool)> answered) { answered(true); }});
    }

    // A new saved run with this output, its store kept open so that more can be appended.
    SessionStore &writeRun(const QByteArray &output, const QString &stream = QStringLiteral("stdout"))
    {
        const QDateTime at = QDateTime(QDate(2026, 10, 27), QTime(12, 0), Qt::UTC).addSecs(qint64(stores.size()));
        stores.push_back(std::make_unique<SessionStore>(fileLocation(root() + QStringLiteral("/sessions"), true),
                                                        nlohmann::json{{"container", "/tmp/orvane-tests/Console.xcodeproj"}}, false,
                                                        fileTranscriptOutput, [at] { return at; }));
        if (!output.isEmpty()) stores.back()->appendStream(stream, output);
        return *stores.back();
    }

    // Selects the run and waits for its newest page of `records` records.
    void showRun(const QString &run, qsizetype records)
    {
        model->selectSession(run);
        waitForPage(records);
    }

    void waitForPage(qsizetype records)
    {
        ASSERT_TRUE(spinUntil([&] { return !model->loadingConsole() && model->records().size() == records; }))
            << model->records().size() << " records";
    }

    std::vector<std::unique_ptr<SessionStore>> stores;
    QStringList copied;
};

} // namespace console_run_fixture
