#pragma once
// The Git pane on a real application model, whose projects are copies of the stand-in's Sample in
// folders that the tests make into real repositories, and on the real Git service with the fixed
// environment of the Git tests.
#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvNotice.h"
#include "Orvane/GitPane/GitDiffView.h"
#include "Orvane/GitPane/GitPane.h"
#include "Orvane/Window/ElidedLabel.h"
#include "OrvanePresentation/Git/AppGit.h"

#include "../OrvaneHarnessCore/Git/GitRepositoryFixture.h"
#include "../Orvane/Window/WindowFixture.h"

#include <QtCore/QPointer>
#include <QtTest/QTest>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>

#include <algorithm>
#include <vector>

namespace git_pane_fixture {

using namespace orvane;
using namespace std::chrono_literals;
using testing_support::spinUntil;

inline QCoro::Task<QMap<QString, QString>> fixedEnvironment(QMap<QString, QString> environment)
{
    co_return environment;
}

// The history search's pauses on a clock the test moves: each ends once `advance` passes its end, the
// earliest first, unless its column is gone by then.
struct ManualPauses {
    struct Pause {
        std::chrono::milliseconds end;
        QPointer<QObject> context;
        std::function<void()> action;
    };
    std::chrono::milliseconds now{0};
    std::vector<Pause> pending;

    void advance(std::chrono::milliseconds by)
    {
        now += by;
        for (;;) {
            const auto due = std::min_element(pending.begin(), pending.end(), [](const Pause &a, const Pause &b) { return a.end < b.end; });
            if (due == pending.end() || due->end > now) return;
            const Pause ended = std::move(*due);
            pending.erase(due);
            if (ended.context) ended.action();
        }
    }
};

class GitPaneTest : public window_fixture::WindowTest {
protected:
    void TearDown() override
    {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (qobject_cast<QDialog *>(top)) top->close();
        m_host.reset();
        if (git && !git->quitting()) testing_support::waitFor(git->shutdown());
        git.reset();
        WindowTest::TearDown();
    }

    // The folder of a Sample copy, and its container.
    QString folder(const QString &name) const { return base() + QLatin1Char('/') + name; }
    QString container(const QString &name) { return sampleCopy(name); }

    QByteArray gitIn(const QString &name, const QStringList &arguments, int expected = 0)
    {
        return repos.git(folder(name), arguments, expected);
    }
    // A repository of the folder with everything in it committed on main.
    void commitAll(const QString &name, const QString &message = QStringLiteral("Initial commit"))
    {
        if (!QFileInfo::exists(folder(name) + QStringLiteral("/.git"))) gitIn(name, {QStringLiteral("init"), QStringLiteral("-q")});
        gitIn(name, {QStringLiteral("add"), QStringLiteral("-A")});
        gitIn(name, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), message});
    }

    // The model with the projects, the Git model, and the pane of the selected project in a shown window.
    void openPane(const QStringList &containers, bool selectFirst = true)
    {
        openModel(containers, selectFirst);
        AppGit::Timing timing;
        timing.paneRefreshInterval = refreshInterval;
        const QMap<QString, QString> environment = repos.environment();
        timing.historySearchDelay = historySearchDelay;
        if (pauses) {
            timing.startPause = [pauses = pauses](std::chrono::milliseconds pause, QObject *context, std::function<void()> action) {
                pauses->pending.push_back({pauses->now + pause, context, std::move(action)});
            };
        }
        GitServices services = GitServices::production([environment] { return fixedEnvironment(environment); });
        // Every request on its way to the real service, as sent.
        services.execute = [inner = services.execute, log = requests](GitRequest request, platform::Cancellation cancellation) {
            log->push_back(request);
            return inner(std::move(request), std::move(cancellation));
        };
        git = std::make_unique<AppGit>(std::move(services), timing);
        showPane();
    }

    // A fresh pane, as the drawer makes one for a newly selected project.
    void showPane()
    {
        m_host.reset();
        auto *made = new GitPane(*model, navigation, *git, nullptr);
        pane = made;
        m_host = orvane::testing::showOnPage(made, QSize(1100, 640));
        m_host->activateWindow();
        QApplication::setActiveWindow(m_host.get());
        QCoreApplication::processEvents();
    }

    QUuid selectedID() const { return *model->selectedProjectID(); }
    GitProjectState shown() const { return git->state(selectedID()); }
    bool read()
    {
        return spinUntil([&] { return shown().snapshot.has_value() && !shown().refreshing && !shown().operation; });
    }
    // Waits for the running operation, then for a read that follows it.
    bool settled()
    {
        if (!spinUntil([&] { return !shown().operation; })) return false;
        return spinUntil([&] { return !shown().refreshing && !shown().diffLoading; });
    }
    void refreshNow()
    {
        git->refresh(*model->selectedProject(), true);
        ASSERT_TRUE(read());
    }

    template <typename T = QWidget>
    T *child(const QString &name) const
    {
        T *found = pane->findChild<T *>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    QString text(const QString &name) const
    {
        if (auto *label = child<QLabel>(name)) return label->text();
        return {};
    }
    // Whether the widget would be seen, counting its ancestors up to the pane.
    bool seen(const QString &name) const
    {
        QWidget *widget = child(name);
        return widget && widget->isVisibleTo(pane);
    }
    QString statePage() const { return child<QStackedWidget>(QStringLiteral("git-state-area"))->currentWidget()->objectName(); }

    // The alert shown now and its buttons.
    QMessageBox *alert() const { return pane->alert(); }
    QPushButton *alertButton(const QString &name) const { return alert() ? alert()->findChild<QPushButton *>(name) : nullptr; }

    // The menu option with that title, or none.
    static std::optional<OvMenuOption> option(const QList<OvMenuOption> &options, const QString &title)
    {
        for (const OvMenuOption &candidate : options)
            if (candidate.title == title) return candidate;
        return std::nullopt;
    }
    static QStringList titles(const QList<OvMenuOption> &options)
    {
        QStringList all;
        for (const OvMenuOption &candidate : options) all.push_back(candidate.title);
        return all;
    }

    git_testing::GitRepositoryFixture repos;
    std::chrono::milliseconds refreshInterval = 60s;
    std::chrono::milliseconds historySearchDelay = 280ms;
    // The history search's pauses on the test's clock; none: real timers.
    std::shared_ptr<ManualPauses> pauses;
    std::shared_ptr<QList<GitRequest>> requests = std::make_shared<QList<GitRequest>>();
    // The requests sent for an operation.
    QList<GitRequest> sent(GitOperation operation) const
    {
        QList<GitRequest> matching;
        for (const GitRequest &request : *requests)
            if (request.operation == operation) matching.push_back(request);
        return matching;
    }
    std::unique_ptr<AppGit> git;
    GitPane *pane = nullptr;

private:
    std::unique_ptr<QWidget> m_host;
};

} // namespace git_pane_fixture
