#pragma once
// The Crashes pane's pieces over a real Sentry model and the Sentry stand-in: the Sample selected in a
// real application model, links built with their own names, and a credential store whose save can be
// held, so a sign-in stays in its finishing step until the test lets it go.
#include "Orvane/SentryPane/SentryPane.h"
#include "Orvane/Components/OvNotice.h"
#include "Orvane/Window/WorkspaceHeader.h"

#include "../Orvane/Window/WindowFixture.h"
#include "SentryModelFixture.h"

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollArea>

#include <atomic>

namespace sentry_pane_bench {

using namespace orvane;
using namespace sentry_model;

inline SentryOrganization organization(const char *id, const char *slug, const char *name, QUrl web)
{
    return SentryOrganization{QString::fromLatin1(id), QString::fromLatin1(slug), QString::fromLatin1(name),
                              QUrl(QStringLiteral("https://us.") + SentryOAuthConfiguration::serviceDomain()), std::move(web)};
}

// A link of the stand-in's organisation "acme" with the project's own name.
inline SentryProjectLink named(const char *projectID, const char *slug, const char *name, QString connection = QStringLiteral("42"))
{
    return SentryProjectLink{std::move(connection), acme(),
                             SentryProject{QString::fromLatin1(projectID), QString::fromLatin1(slug), QString::fromLatin1(name), std::nullopt}};
}

inline void settleWidgets() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
// Deletions, layouts and whatever a resize asks for on a later turn.
inline void settleLayouts()
{
    settleWidgets();
    for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
}

// Whether `widget` scrolls into view whole in `scroll`, with no other scroll area between them.
inline bool reachableIn(QScrollArea *scroll, QWidget *widget)
{
    QWidget *around = widget->parentWidget();
    while (around && !qobject_cast<QScrollArea *>(around)) around = around->parentWidget();
    EXPECT_EQ(around, scroll) << widget->objectName().toStdString() << ": the nearest scroll area around it is the pane's";
    scroll->ensureWidgetVisible(widget, 0, 0);
    settleLayouts();
    return widget->isVisible() && widget->visibleRegion().boundingRect() == widget->rect();
}

// The notices the pane shows.
inline QList<QWidget *> shownNotices(const SentryPane *pane)
{
    QList<QWidget *> shown;
    for (OvNotice *notice : pane->findChildren<OvNotice *>())
        if (notice->isVisibleTo(pane)) shown.append(notice);
    return shown;
}

class SentryPaneBenchTest : public window_fixture::WindowTest {
protected:
    void TearDown() override
    {
        *saveGate = true;
        host.reset();
        WindowTest::TearDown();
    }

    // The Sample selected (or no project) and the Sentry model, with a saved account when asked; the
    // store's saves wait while `saveGate` is false.
    AppSentry &openSentry(bool withProject, bool signedIn)
    {
        openModel(withProject ? QStringList{sampleCopy(QStringLiteral("Sample"))} : QStringList{});
        if (signedIn) bench.store.save(bench.signIn(user("42", "ada@example.test")));
        bench.store.save = [inner = bench.store.save, gate = saveGate](const SentryCredential &credential) {
            while (!*gate) QThread::msleep(2);
            inner(credential);
        };
        return bench.make();
    }
    void showPane()
    {
        host.reset();
        pane = new SentryPane(*model, navigation, *bench.model, SentryPaneTiming{std::chrono::hours(1)});
        host = orvane::testing::showOnPage(pane, QSize(1100, 640));
        host->activateWindow();
        QApplication::setActiveWindow(host.get());
        QCoreApplication::processEvents();
    }
    // The main window of `size`, its menu bar included, on the Sentry model with its drawer opened on Crashes by the mouse, at
    // the drawer's default height: `pane` is the drawer's.
    ContentView &showInDrawer(QSize size)
    {
        host.reset();
        drawerSentry = bench.model.get();
        ContentView &view = showWindow(size);
        addApplicationMenus(size);
        openDrawerOn(view, QStringLiteral("crashes-tab"));
        DiagnosticsWorkbench &drawer = *view.workbench();
        EXPECT_EQ(navigation.section(), WorkbenchSelection::crashes());
        pane = qobject_cast<SentryPane *>(drawer.pane());
        EXPECT_NE(pane, nullptr);
        // The drawer opens over a few turns and follows what its pane needs.
        EXPECT_TRUE(testing_support::spinUntil([&] { return view.drawer()->height() == int(view.shownDrawerHeight()); }));
        QCoreApplication::processEvents();
        return view;
    }
    // The Sample's Sentry model, its saved accounts restored (none), with gamma-10 of acme linked.
    AppSentry &linkedSentry()
    {
        AppSentry &sentry = openSentry(true, false);
        bench.restore();
        sentry.setLinks({acmeLink("11", "gamma-10")}, project());
        bench.settle();
        return sentry;
    }
    // The connection's notice and the list's.
    void twoNotices(AppSentry &sentry)
    {
        sentry.setNotice(QStringLiteral("Sentry access was not approved. Connect again and approve access in the browser."));
        sentry.updateState(project(), [](SentryProjectState &s) { s.issue = QStringLiteral("Sentry did not answer in time."); });
        bench.settle();
        settleLayouts();
    }
    // The list empty, its one project not checked, and no notice of the list's own.
    void noProjectChecked(AppSentry &sentry)
    {
        SentryIssueFeed failed({acmeLink("11", "gamma-10")});
        failed.sources.first().started = true;
        failed.sources.first().failure = QStringLiteral("Sentry did not answer in time.");
        sentry.updateState(project(), [&](SentryProjectState &s) {
            s.issue.reset();
            s.issues.clear();
            s.selection.reset();
            s.feed = failed;
        });
        bench.settle();
    }
    QUuid project() const { return *model->selectedProjectID(); }
    template <typename T = QWidget>
    T *child(const QString &name) const { return pane->findChild<T *>(name); }

    Bench bench;
    std::shared_ptr<std::atomic<bool>> saveGate = std::make_shared<std::atomic<bool>>(true);
    SentryPane *pane = nullptr;
    std::unique_ptr<QWidget> host;
};

} // namespace sentry_pane_bench
