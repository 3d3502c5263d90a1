#pragma once
// The debugger pane, the history panel and the recent runs on a real model: runs of a copy of the
// Sample built and started by the stand-in tools, each pane in its own window offscreen.
#include "Orvane/Window/WindowFixture.h"

#include "ProcessTreeSupport.h"

#include <QtCore/QSaveFile>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>

#include <memory>

namespace run_inspection_fixture {

using namespace window_fixture;

class RunInspectionTest : public WindowTest {
protected:
    void TearDown() override
    {
        m_shown.clear();
        WindowTest::TearDown();
    }

    // A copy of the Sample whose scheme passes "--loop": the app keeps running until it is stopped.
    QString loopingSample(const QString &folder) { return sampleWith(folder, "--loop"); }
    // With "--crash" the app stops at a fault under the debugger, which saves the stop.
    QString crashingSample(const QString &folder) { return sampleWith(folder, "--crash"); }

    QString sampleWith(const QString &folder, const char *argument) { return sampleWith(folder, QStringList{QLatin1String(argument)}); }
    // A copy of the Sample whose scheme passes these arguments, in this order.
    QString sampleWith(const QString &folder, const QStringList &arguments)
    {
        const QString project = sampleCopy(folder);
        const QString scheme = project + QStringLiteral("/xcshareddata/xcschemes/Sample.xcscheme");
        QFile file(scheme);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << scheme.toStdString();
        QByteArray text = file.readAll();
        file.close();
        EXPECT_TRUE(text.contains("</LaunchAction>"));
        QByteArray listed;
        for (const QString &argument : arguments)
            listed += "         <CommandLineArgument argument = \"" + argument.toUtf8() + "\" isEnabled = \"YES\">\n         </CommandLineArgument>\n";
        text.replace("</LaunchAction>", "   <CommandLineArguments>\n" + listed + "      </CommandLineArguments>\n   </LaunchAction>");
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        return project;
    }

    // Starts Build and Run and answers the new run's identifier once the run is registered.
    QString startRun()
    {
        const QStringList before = model->runStatuses().keys();
        EXPECT_TRUE(spinUntil([&] { return model->canBuildAndRun(); })) << model->readinessMessage().value_or(QString()).toStdString();
        model->buildAndRun();
        QString id;
        EXPECT_TRUE(spinUntil([&] {
            for (const QString &key : model->runStatuses().keys())
                if (!before.contains(key)) id = key;
            return !id.isEmpty();
        }));
        return id;
    }

    // A run of the plain Sample that has ended and shows in the history and the recent runs.
    QString finishedRun()
    {
        const QString id = startRun();
        EXPECT_TRUE(spinUntil([&] { return !id.isEmpty() && !model->isRunLive(id); }));
        EXPECT_TRUE(spinUntil([&] { return listed(model->recentRuns(), id) && listedInHistory(id); }));
        return id;
    }

    // Gives `later` the creation time of `earlier`, as if both had started within one second (the
    // metadata keeps whole seconds), and waits until the model lists both so. Which identifier sorts first
    // is left to chance here; the model's history test fixes it against the order of recording.
    void sameSecond(const QString &earlier, const QString &later)
    {
        const auto metadataPath = [&](const QString &id) { return root() + QStringLiteral("/sessions/") + id + QStringLiteral("/session.json"); };
        const auto read = [&](const QString &id) {
            QFile file(metadataPath(id));
            EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << id.toStdString();
            return nlohmann::json::parse(file.readAll().toStdString());
        };
        const nlohmann::json from = read(earlier);
        nlohmann::json metadata = read(later);
        const QString createdAt = QString::fromStdString(from.at("createdAt").get<std::string>());
        metadata["createdAt"] = from.at("createdAt");
        QSaveFile file(metadataPath(later));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(metadata.dump(2)));
        ASSERT_TRUE(file.commit());
        const auto listedAt = [&](const QList<ConsoleSessionSummary> &runs) {
            return std::count_if(runs.cbegin(), runs.cend(), [&](const ConsoleSessionSummary &run) {
                       return (run.id == earlier || run.id == later) && run.createdAt == createdAt;
                   }) == 2;
        };
        ASSERT_TRUE(spinUntil([&] { return listedAt(model->recentRuns()) && listedAt(model->history()); }));
    }

    // A looping run paused by the model's pause control while it ticks.
    QString pausedRun()
    {
        const QString id = startRun();
        const auto state = [&] { return model->runStatuses().value(id).state; };
        EXPECT_TRUE(spinUntil([&] { return state() == AppRunState::running || state() == AppRunState::failed; }));
        EXPECT_EQ(state(), AppRunState::running) << model->runStatuses().value(id).message.value_or(QString()).toStdString();
        // Paused once it ticks in its loop, not while it is still starting.
        EXPECT_TRUE(spinUntil([&] { return ticking(); }));
        EXPECT_TRUE(model->canPauseOrContinue());
        model->pauseOrContinue();
        EXPECT_TRUE(spinUntil([&] { return state() == AppRunState::paused && !model->controlPending(); }));
        return id;
    }

    // Whether the looping sample's console shows it running its loop.
    bool ticking() const
    {
        return std::any_of(model->records().cbegin(), model->records().cend(),
                           [](const ConsoleRecord &record) { return record.text.startsWith(QLatin1String("tick")); });
    }

    bool listedInHistory(const QString &id) const
    {
        // The history lists the project's runs; the scope may show all of them.
        return listed(model->history(), id);
    }
    static bool listed(const QList<ConsoleSessionSummary> &runs, const QString &id)
    {
        return std::any_of(runs.cbegin(), runs.cend(), [&](const ConsoleSessionSummary &run) { return run.id == id; });
    }

    // The pane in a window of its own, shown and active.
    template <typename Pane>
    Pane &showAlone(std::unique_ptr<Pane> pane, QSize size = QSize(1100, 560))
    {
        Pane &shown = *pane;
        shown.resize(size);
        shown.show();
        shown.activateWindow();
        QCoreApplication::processEvents();
        m_shown.push_back(std::unique_ptr<QWidget>(pane.release()));
        return shown;
    }

    static void click(QAbstractButton *button)
    {
        ASSERT_TRUE(button);
        // A row rebuilt into a shown list is shown by a queued call: let that call land first.
        QPointer<QAbstractButton> target(button);
        ASSERT_TRUE(testing_support::spinUntil([&] { return !target || target->isVisible(); })) << "the button was never shown";
        ASSERT_TRUE(target) << "the button was deleted before it was shown";
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        QCoreApplication::processEvents();
    }

    // Stops every registered run that has not ended, quits the model and checks that no process is left.
    void stopEverything()
    {
        for (const AppRunStatus &status : model->liveRunStatuses()) {
            model->activateRun(status.id);
            if (model->canStopRun()) model->stopRun();
        }
        testing_support::waitFor(model->finishOwnedTasks());
        EXPECT_EQ(testing_support::descendantsLeft(), QStringList());
    }

private:
    std::vector<std::unique_ptr<QWidget>> m_shown;
};

} // namespace run_inspection_fixture
