#pragma once
// The project pane on a real application model (copies of the stand-in's Sample) and the real project
// details model on a scripted client whose loads, look-ups, updates and setting changes the test answers.
#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvColumnDivider.h"
#include "Orvane/Components/OvEmptyState.h"
#include "Orvane/Components/OvNotice.h"
#include "Orvane/Components/OvSegmentedControl.h"
#include "Orvane/Components/OvValueField.h"
#include "Orvane/Components/ResizeDivider.h"
#include "Orvane/ProjectDetails/ProjectPane.h"
#include "Orvane/ProjectDetails/VersionEditor.h"

#include "../../OrvanePresentation/ProjectDetails/ProjectDetailsModelFixture.h"
#include "../Window/WindowFixture.h"

#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>

namespace project_pane_fixture {

using namespace orvane;
using project_details_model_testing::dependency;
using project_details_model_testing::ProjectLog;
using project_details_model_testing::releasesOf;
using project_details_model_testing::ScriptedDetails;
using project_details_model_testing::target;
using project_details_model_testing::V;
using testing_support::spinUntil;

inline ProjectDetailsSnapshot paneSnapshot(QList<ProjectDependency> dependencies = {}, QList<TargetDetails> targets = {target(QStringLiteral("App"))})
{
    return project_details_model_testing::snapshot(std::move(dependencies), std::move(targets));
}

// The reads and the updates or setting changes of a project that have ended since it was made, counted as
// the model announces each change of its state: a wait for one cannot miss one that began and ended
// between two looks, however quick or slow the machine.
class EndedWork {
public:
    EndedWork(AppProjectDetails &details, QUuid project) : m_details(details), m_project(project)
    {
        const ProjectDetailsState now = details.state(project);
        m_refreshing = now.refreshing;
        m_updating = now.updating;
        QObject::connect(&details, &AppProjectDetails::statesChanged, &m_receiver, [this] {
            const ProjectDetailsState now = m_details.state(m_project);
            if (m_refreshing && !now.refreshing) ++m_reads;
            if (m_updating && !now.updating) ++m_updates;
            m_refreshing = now.refreshing;
            m_updating = now.updating;
        });
    }
    int reads() const { return m_reads; }
    int updates() const { return m_updates; }

private:
    AppProjectDetails &m_details;
    QUuid m_project;
    bool m_refreshing = false;
    bool m_updating = false;
    int m_reads = 0;
    int m_updates = 0;
    QObject m_receiver;
};

class ProjectPaneTest : public window_fixture::WindowTest {
protected:
    void TearDown() override
    {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (qobject_cast<QDialog *>(top) || top->windowType() == Qt::Popup) top->close();
        QCoreApplication::processEvents();
        m_host.reset();
        if (details && !details->quitting()) {
            scripted.answerRest();
            testing_support::waitFor(details->shutdown());
        }
        details.reset();
        WindowTest::TearDown();
    }

    // The model with a Sample copy selected (or none), the details model, and a shown pane whose own
    // width is `width`.
    void openPane(int width = 1400, bool withProject = true)
    {
        openModel(withProject ? QStringList{sampleCopy(QStringLiteral("one"))} : QStringList{});
        details = std::make_unique<AppProjectDetails>(scripted.client(), [] { return project_details_model_testing::noVariables(); });
        showPane(width);
    }

    // A fresh pane, as the drawer makes one for a newly selected project.
    void showPane(int width = 1400, int height = 760)
    {
        m_host.reset();
        // Every change drawn at the next turn of the event loop, not a frame later.
        pane = new ProjectPane(*model, navigation, *details, nullptr, defaults, ProjectPane::Timing{std::chrono::milliseconds(0)});
        // The page around it adds 10 points on each side.
        m_host = orvane::testing::showOnPage(pane, QSize(width + 20, height + 20));
        QCoreApplication::processEvents();
    }
    // The pane's own size; a height of 0 keeps the one it has.
    void resizePane(int width, int height = 0)
    {
        m_host->resize(width + 20, height > 0 ? height + 20 : m_host->height());
        ASSERT_TRUE(spinUntil([&] { return pane->width() == width && (height <= 0 || pane->height() == height); }))
            << pane->width() << " x " << pane->height();
    }

    QUuid selectedID() const { return *model->selectedProjectID(); }
    ProjectDetailsState shown() const { return details->state(selectedID()); }

    // Answers the newest load with the snapshot, then each look-up by the dependency's name, and waits
    // until the read with its check has ended.
    void answerLoad(const ProjectDetailsSnapshot &read, const QMap<QString, RemoteReleases> &releases = {})
    {
        const std::size_t index = scripted.loads.count() - 1;
        scripted.loads.answer(index, read);
        ASSERT_TRUE(spinUntil([&] {
            for (std::size_t i = 0; i < scripted.lookups.count(); ++i)
                if (!scripted.lookups.at(i).answered) scripted.lookups.answer(i, releases.value(scripted.lookups.at(i).argument.name));
            return !shown().refreshing;
        }));
        settle();
    }
    // The pane read with this snapshot.
    void read(const ProjectDetailsSnapshot &snapshot, const QMap<QString, RemoteReleases> &releases = {})
    {
        ASSERT_TRUE(spinUntil([&] { return scripted.loads.count() >= 1; }));
        answerLoad(snapshot, releases);
    }

    template <typename T = QWidget>
    T *child(const QString &name) const
    {
        T *found = pane->findChild<T *>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    bool seen(const QString &name) const
    {
        QWidget *widget = pane->findChild<QWidget *>(name);
        return widget && widget->isVisibleTo(pane);
    }
    QString page() const { return pane->findChild<QStackedWidget *>()->currentWidget()->objectName(); }
    static QStringList titles(const QList<OvMenuOption> &options)
    {
        QStringList all;
        for (const OvMenuOption &option : options) all.push_back(option.separator ? QStringLiteral("---") : option.title);
        return all;
    }
    // Runs the event loop until the pane has drawn what the model holds, laid out.
    void settle() const
    {
        ASSERT_TRUE(spinUntil([&] { return !pane || !pane->redrawPending(); }));
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
    // Clicks the widget in its middle with the mouse.
    void click(QWidget *widget) const
    {
        ASSERT_NE(widget, nullptr);
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
        settle();
    }
    // Opens a value field's menu with the mouse and chooses the row with that title (the n-th of them).
    void choose(OvValueField *field, const QString &title, int occurrence = 0) const
    {
        click(field);
        QMenu *menu = nullptr;
        ASSERT_TRUE(spinUntil([&] { return (menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) != nullptr; }));
        QAction *chosen = nullptr;
        for (QAction *action : menu->actions())
            if (action->text() == title && occurrence-- == 0) chosen = action;
        ASSERT_NE(chosen, nullptr) << title.toStdString();
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(chosen).center());
        settle();
    }
    QMessageBox *alert() const { return pane->alert(); }
    QPushButton *alertButton(const QString &name) const { return alert() ? alert()->findChild<QPushButton *>(name) : nullptr; }

    ScriptedDetails scripted;
    std::unique_ptr<AppProjectDetails> details;
    ProjectPane *pane = nullptr;

private:
    std::unique_ptr<QWidget> m_host;
};

} // namespace project_pane_fixture
