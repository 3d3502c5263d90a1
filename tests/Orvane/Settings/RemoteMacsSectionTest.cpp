// The remote-control page of the settings over a real remote-control controller and a real account model
// whose service is the stand-in. Service states go in as the service's stream delivers them; the rows, the
// node's states and a connection attempt through the probe, as the device list, the node's stream and an
// attempt publish them.
#include "Orvane/Account/AccountSections.h"
#include "Orvane/Components/ComponentTestSupport.h"
#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvNotice.h"
#include "Orvane/Components/OvStatusBadge.h"
#include "Orvane/Components/OvSurface.h"
#include "Orvane/Components/OvWorkingMark.h"
#include "Orvane/Remote/OrvaneRemote.h"
#include "Orvane/Settings/AppSettingsView.h"
#include "Orvane/Settings/RemoteMacsSection.h"

#include "Orvane/Account/AccountStandInSupport.h"
#include "TailnetStandIn.h"
#include "TavrinRemote/EmbeddedTailnetEngine.h"
#include "TestSupport.h"

#include <QtCore/QPointer>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <gtest/gtest.h>

namespace orvane {

// Puts the controller into states that a live network would otherwise have to produce: it writes
// the row list and calls the state setters directly, so a test chooses exactly what the page sees
// and when. It stands in namespace orvane, because inside the anonymous namespace below it would
// be a different type from any orvane::OrvaneRemoteProbe the controller could name.
struct OrvaneRemoteProbe {
    static void publishRows(OrvaneRemote &remote, QList<RemoteMacRow> rows)
    {
        // The rows are stored before the signal goes out, because a directly connected slot runs
        // inside the emit and reads the new list there. Writing the member alone would tell
        // nobody, so the signal is raised by hand, even when the list equals the one before.
        remote.m_rows = std::move(rows);
        Q_EMIT remote.rowsChanged();
    }
    // One state from the node's stream, while the service is active.
    static void nodeState(OrvaneRemote &remote, const tavrin::RemoteNodeState &state)
    {
        // The list state is worked out from the service state and this node state together, so the
        // service state has to be applied first. Callers apply active and then call this; in the
        // other order the list state would be derived from the earlier service state.
        remote.setNodeState(state);
        remote.setListState(OrvaneRemote::listState(remote.serviceState(), state));
    }
    // A device ID begins an attempt on that device and nullopt ends it. Nothing is dialled, so a
    // test can hold the page in the middle of an attempt for as long as it needs.
    static void attempt(OrvaneRemote &remote, std::optional<QString> deviceID) { remote.setConnectingDeviceID(deviceID); }
};

} // namespace orvane

namespace {

using namespace orvane;
using testing_support::waitFor;
using tavrin::AccountModel;
using tavrin::RemoteNodeState;
using tavrin::RemoteServiceState;
using namespace std::chrono_literals;
using AccountService = account_support::AccountService;
using Probe = orvane::OrvaneRemoteProbe;

const QString selfID = QStringLiteral("self-0001");

// The initialiser is positional, so its values must keep the order of the fields of RemoteMacRow.
// Model, system version and app version come back in the row's detail line as "Mac15,3 · System
// 15.4 · Orvane 1.0", which the test of this computer's row checks literally.
RemoteMacRow mac(const QString &id, const QString &title, bool online = true)
{
    return {id, id + QStringLiteral("-node"), title, QStringLiteral("Mac15,3"), QStringLiteral("15.4"), QStringLiteral("1.0"), online, false,
            QStringLiteral("orvane-mac")};
}

// Differs from mac() in the model, the system version and the closing tag, and is online in every
// case. A row like this is expected to carry the iPad badge and no Connect button.
RemoteMacRow pad(const QString &id, const QString &title)
{
    return {id, id + QStringLiteral("-node"), title, QStringLiteral("iPad14,1"), QStringLiteral("18.0"), QStringLiteral("1.0"), true, false,
            QStringLiteral("orvane-ipad")};
}

// An ordinary online Mac row with the self flag set afterwards, so apart from its ID and title
// that flag is all that separates it from the other Macs.
RemoteMacRow self()
{
    RemoteMacRow row = mac(selfID, QStringLiteral("Workstation"));
    row.isSelf = true;
    return row;
}

// Asks whether the widget would be visible once its window is, so a hidden parent block counts and
// the window's own state does not. A null pointer gives false, which lets a test treat a widget
// that was not made like one that is hidden.
bool shown(const QWidget *widget) { return widget && widget->isVisibleTo(widget->window()); }

// Holds one account, one controller and one page at a time. Tests that run through several cases
// call TearDown themselves between them, so it has to be repeatable. The temporary directory is
// not renewed by it: what one controller saves there is still there for the next controller of the
// same test.
class RemoteMacsSectionTest : public ::testing::Test {
protected:
    // Replaces the account held before, so a reference from an earlier call no longer holds.
    // Without a stored account the model starts signed out.
    AccountModel &makeAccount(std::optional<tavrin::StoredAccount> stored)
    {
        m_account = account_support::standInAccount(service, std::move(stored), selfID);
        return *m_account;
    }
    // Without a client the live controller builds no service: its states come only from the test.
    OrvaneRemote &makeRemote(OrvaneRemote::Mode mode)
    {
        // The two nullopts and the null pointer stand where the engine test further down passes
        // the account's client, this computer's ID and the account itself. The logging lambda
        // captures the fixture, which therefore has to outlive the controller.
        m_remote = std::make_unique<OrvaneRemote>(QUrl::fromLocalFile(m_root.path()), mode, std::nullopt, std::nullopt, nullptr,
                                                  [this](const QString &line) { logged << line; });
        return *m_remote;
    }
    RemoteMacsSettings &show(OrvaneRemote &remote, AccountModel &account, bool preview = false)
    {
        // The refresh callback only counts, so a test can tell how often the page asked for a new
        // list without one being loaded. The page widget is kept in m_page, and the returned
        // reference is good until m_page is reset or replaced.
        auto *view = new RemoteMacsSettings(remote, account, preview, [this] { ++refreshes; });
        m_page = orvane::testing::showOnPage(view, QSize(860, 900));
        QCoreApplication::processEvents();
        return *view;
    }
    // The live controller on the network with `rows` listed.
    OrvaneRemote &onNetwork(QList<RemoteMacRow> rows)
    {
        OrvaneRemote &remote = makeRemote(OrvaneRemote::Mode::live);
        // The order matters: the service becomes active first, because the node state that follows
        // is turned into a list state with it. The rows come last, when the controller is already
        // on the network.
        remote.applyServiceState(RemoteServiceState::active({}));
        Probe::nodeState(remote, RemoteNodeState::up(QStringLiteral("100.64.0.2"), std::nullopt));
        Probe::publishRows(remote, std::move(rows));
        return remote;
    }
    void TearDown() override
    {
        // The page goes first, since its view holds references to both the controller and the
        // account. The controller is stopped and waited for before it is destroyed, and the
        // account is shut down last because a controller may have been given a pointer to it. The
        // null checks let this run on an empty fixture, as happens in the first pass of a loop and
        // again when the framework calls it after the test body.
        m_page.reset();
        if (m_remote && !m_remote->stopped()) waitFor(m_remote->stop());
        m_remote.reset();
        if (m_account) waitFor(m_account->shutdown());
        m_account.reset();
    }

    orvane::testing::ScopedAppearance m_appearance;
    // Members are destroyed in reverse order of declaration. The service therefore outlives the
    // account that talks to it, and the page, the controller and the account go in the same order
    // as in TearDown. Keep that order when adding members.
    AccountService service;
    QTemporaryDir m_root;
    std::unique_ptr<AccountModel> m_account;
    std::unique_ptr<OrvaneRemote> m_remote;
    std::unique_ptr<QWidget> m_page;
    QStringList logged;
    // Not cleared by TearDown. A test that counts again after building a new page sets it back to
    // zero itself.
    int refreshes = 0;
};

TEST_F(RemoteMacsSectionTest, OnlyASignedOutLiveControllerShowsTheSignInBlock)
{
    // A stored account is not enough to be signed in: the third case has one whose token is empty
    // and still expects the sign-in block. The sample and off cases have no account at all and
    // expect no block, so the controller's mode counts as well as the session.
    const struct {
        const char *name;
        OrvaneRemote::Mode mode;
        std::optional<tavrin::StoredAccount> stored;
        bool signIn;
    } cases[] = {
        {"live, signed out", OrvaneRemote::Mode::live, std::nullopt, true},
        {"live, signed in", OrvaneRemote::Mode::live, tavrin::StoredAccount{"account-1", "token", "apple-1", "ada@example.com", "Ada"}, false},
        {"live, empty session", OrvaneRemote::Mode::live, tavrin::StoredAccount{"account-1", "", "apple-1", "ada@example.com", "Ada"}, true},
        {"sample, signed out", OrvaneRemote::Mode::sample, std::nullopt, false},
        {"off, signed out", OrvaneRemote::Mode::off, std::nullopt, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        // The compiler may evaluate these two arguments in either order. That works because
        // neither helper needs what the other builds.
        RemoteMacsSettings &view = show(makeRemote(c.mode), makeAccount(c.stored));
        EXPECT_EQ(shown(view.signInBlock()), c.signIn);
        if (c.signIn) EXPECT_TRUE(view.signInControl()->button()->isEnabled());
    }

    // A hub built for previews offers no sign-in.
    TearDown();
    // The last argument marks the view as a preview. The block still shows, as it would for any
    // live controller that is signed out, and only its button is disabled.
    RemoteMacsSettings &preview = show(makeRemote(OrvaneRemote::Mode::live), makeAccount(std::nullopt), true);
    EXPECT_TRUE(shown(preview.signInBlock()));
    EXPECT_FALSE(preview.signInControl()->button()->isEnabled());

    // Nor does a service that says account sign-in is not configured.
    TearDown();
    AccountModel &account = makeAccount(std::nullopt);
    RemoteMacsSettings &view = show(makeRemote(OrvaneRemote::Mode::live), account);
    // The answer is scripted before the check-in that consumes it. The view is already on screen
    // by then, so the button has to follow the account's change rather than be right only when the
    // page is built.
    service.script("POST", QStringLiteral("devices/check-in"), {account_support::checkInAnswer(false)});
    ASSERT_TRUE(waitFor(account.checkIn(0ms)));
    QCoreApplication::processEvents();
    EXPECT_FALSE(view.signInControl()->button()->isEnabled());
}

TEST_F(RemoteMacsSectionTest, OffTheNetworkTheDevicesHideAndTheBadgeReadsNotConnected)
{
    const struct {
        const char *name;
        RemoteServiceState state;
        QString badge;
        OvStatusBadge::Kind kind;
        QString line;
        bool devices;
    } cases[] = {
        {"inactive", RemoteServiceState(RemoteServiceState::Case::inactive), "Not connected", OvStatusBadge::Kind::fault, "Sign in to see your Macs.", false},
        {"disabled", RemoteServiceState(RemoteServiceState::Case::disabled), "Not connected", OvStatusBadge::Kind::fault,
         "Remote access is not turned on for this app.", false},
        {"revoked", RemoteServiceState(RemoteServiceState::Case::revoked), "Not connected", OvStatusBadge::Kind::fault,
         "Remote access for this computer was revoked.", false},
        {"needs sign-in", RemoteServiceState(RemoteServiceState::Case::needsSignIn), "Not connected", OvStatusBadge::Kind::fault,
         "Sign in again. This computer's remote connection is stopped.", false},
        {"starting", RemoteServiceState(RemoteServiceState::Case::starting), "Connecting", OvStatusBadge::Kind::active, "Connecting.", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        OrvaneRemote &remote = makeRemote(OrvaneRemote::Mode::live);
        // The list has a second device besides this computer, so there is a real list to hide when
        // the state changes.
        Probe::publishRows(remote, {self(), mac(QStringLiteral("studio"), QStringLiteral("Studio"))});
        RemoteMacsSettings &view = show(remote, makeAccount(std::nullopt));
        // Shown while still connecting, so the change to each state is what hides the list.
        remote.applyServiceState(RemoteServiceState(RemoteServiceState::Case::starting));
        QCoreApplication::processEvents();
        ASSERT_TRUE(shown(view.devicesBlock()));
        // For the last case this applies the starting state a second time, and the list is
        // expected to stay in view with the badge at "Connecting".
        remote.applyServiceState(c.state);
        QCoreApplication::processEvents();
        EXPECT_EQ(view.connectionBadge()->text(), c.badge);
        EXPECT_EQ(view.connectionBadge()->kind(), c.kind);
        EXPECT_EQ(view.stateLine()->text(), c.line);
        EXPECT_EQ(shown(view.devicesBlock()), c.devices);
        // Signed out, the sign-in card asks once; the state line does not say it again.
        const bool asksToSignIn = c.line == QLatin1String("Sign in to see your Macs.");
        // The line's text was compared above whether or not it is visible: signed out, it still
        // holds its sentence and is merely hidden.
        EXPECT_EQ(shown(view.stateLine()), !asksToSignIn);
        if (asksToSignIn) {
            // Gathers the visible labels that begin with the sign-in sentence. With the state line
            // hidden, the one on the card is left, so the count is 1; if the line were shown too
            // it would be 2, and the failure message would list both texts.
            const QStringList texts = [&] {
                QStringList all;
                for (QLabel *label : view.findChildren<QLabel *>())
                    if (shown(label) && label->text().startsWith(QStringLiteral("Sign in to see"))) all << label->text();
                return all;
            }();
            EXPECT_EQ(texts.size(), 1) << texts.join(QStringLiteral(" | ")).toStdString();
        }
    }

    // A failed node's reason stands as the state line.
    TearDown();
    // Starts from a connected page, so the checks after the failure show the badge, the line and
    // the list all changing while the view is on screen.
    OrvaneRemote &remote = onNetwork({self()});
    RemoteMacsSettings &view = show(remote, makeAccount(std::nullopt));
    EXPECT_EQ(view.connectionBadge()->text(), "Connected");
    EXPECT_EQ(view.connectionBadge()->kind(), OvStatusBadge::Kind::success);
    EXPECT_EQ(view.stateLine()->text(), "On the network.");
    Probe::nodeState(remote, RemoteNodeState::failed(QStringLiteral("The node could not start.")));
    QCoreApplication::processEvents();
    EXPECT_EQ(view.connectionBadge()->text(), "Not connected");
    EXPECT_EQ(view.connectionBadge()->kind(), OvStatusBadge::Kind::fault);
    EXPECT_EQ(view.stateLine()->text(), "The node could not start.");
    EXPECT_FALSE(shown(view.devicesBlock()));
}

TEST_F(RemoteMacsSectionTest, SampleModeListsItsThreeRowsWithRefreshDisabled)
{
    RemoteMacsSettings &view = show(makeRemote(OrvaneRemote::Mode::sample), makeAccount(std::nullopt));
    // Asserted rather than expected, because the lines below index the second and third rows.
    ASSERT_EQ(view.rows().size(), 3);
    EXPECT_EQ(view.rows()[1]->row().title, "Travel MacBook");
    EXPECT_TRUE(shown(view.devicesBlock()));
    EXPECT_FALSE(shown(view.emptyHint()));
    EXPECT_FALSE(view.refreshButton()->isEnabled());
    EXPECT_TRUE(view.hostingSwitch()->isChecked());
    ASSERT_TRUE(view.notice());
    EXPECT_EQ(view.notice()->text(), "Projects, builds, terminals, and Git are running on Travel MacBook.");
    // The notice can also be found by its object name, and that has to lead to the same widget as
    // the accessor.
    EXPECT_EQ(view.findChild<OvNotice *>(QStringLiteral("remote-notice")), view.notice());
    EXPECT_EQ(view.rows()[2]->badges(), QStringList{"Offline"});
    EXPECT_EQ(view.explanation()->text(), "A Mac or iPad you approve can operate this computer's projects, builds, terminals, and Git, and run commands "
                                          "as you. An iPad does not host projects.");

    // A live controller's Refresh reloads the list; its empty list shows the heading and the hint.
    TearDown();
    // The sample page shares this counter, so it is cleared before the live page is built.
    refreshes = 0;
    RemoteMacsSettings &live = show(onNetwork({}), makeAccount(std::nullopt));
    // Coming on screen while on the network asks for one refresh by itself; the click below brings
    // the count to 2.
    EXPECT_EQ(refreshes, 1);
    EXPECT_TRUE(live.refreshButton()->isEnabled());
    QTest::mouseClick(live.refreshButton(), Qt::LeftButton);
    EXPECT_EQ(refreshes, 2);
    EXPECT_TRUE(shown(live.devicesBlock()));
    EXPECT_TRUE(shown(live.emptyHint()));
    EXPECT_TRUE(live.rows().isEmpty());
}

TEST_F(RemoteMacsSectionTest, DuringAnAttemptEveryConnectIsDisabledAndOnlyTheTargetShowsConnecting)
{
    // The laptop is listed as offline, so the checks below cover a Mac that is online and one that
    // is not.
    OrvaneRemote &remote = onNetwork({self(), mac(QStringLiteral("studio"), QStringLiteral("Studio")),
                                      mac(QStringLiteral("laptop"), QStringLiteral("Laptop"), false)});
    RemoteMacsSettings &view = show(remote, makeAccount(std::nullopt));
    for (const QString &id : {QStringLiteral("studio"), QStringLiteral("laptop")}) {
        SCOPED_TRACE(id.toStdString());
        // An offline Mac stays connectable.
        EXPECT_TRUE(view.row(id)->connectButton()->isEnabled());
        EXPECT_EQ(view.row(id)->connectButton()->text(), "Connect");
    }
    EXPECT_EQ(view.row(QStringLiteral("studio"))->connectButton()->accessibleName(), "Connect to Studio");

    Probe::attempt(remote, QStringLiteral("laptop"));
    QCoreApplication::processEvents();
    // Both rows are looked up after the change, so the test does not depend on whether the view
    // kept its row widgets or made new ones.
    RemoteDeviceRow *target = view.row(QStringLiteral("laptop"));
    RemoteDeviceRow *other = view.row(QStringLiteral("studio"));
    EXPECT_EQ(target->connectButton()->text(), "Connecting\u2026");
    EXPECT_EQ(target->connectButton()->accessibleName(), "Connecting to Laptop");
    EXPECT_TRUE(shown(target->connectingMark()));
    EXPECT_FALSE(target->connectButton()->isEnabled());
    EXPECT_EQ(other->connectButton()->text(), "Connect");
    // The mark is absent from the other row, not just hidden. The count of working marks in the
    // whole view, below, rules out a stray one elsewhere.
    EXPECT_EQ(other->connectingMark(), nullptr);
    EXPECT_FALSE(other->connectButton()->isEnabled());
    EXPECT_EQ(view.findChildren<OvWorkingMark *>().size(), 1);

    Probe::attempt(remote, std::nullopt);
    QCoreApplication::processEvents();
    EXPECT_TRUE(view.row(QStringLiteral("laptop"))->connectButton()->isEnabled());
    EXPECT_EQ(view.row(QStringLiteral("laptop"))->connectButton()->text(), "Connect");
}

// The settings window scrolls a long device list. A Connect pressed at its foot that fails says why at
// once: the notice is laid out and brought into view, without any resize of the window.
TEST_F(RemoteMacsSectionTest, AFailedConnectAtTheFootOfAScrolledListOfFiveSaysWhyAtOnce)
{
    // Off: a Connect reports its outcome without dialling, through the same notice.
    OrvaneRemote &remote = makeRemote(OrvaneRemote::Mode::off);
    // The service state comes before the node state here too, because the probe derives the list
    // state from both.
    remote.applyServiceState(RemoteServiceState::active({}));
    Probe::nodeState(remote, RemoteNodeState::up(QStringLiteral("100.64.0.2"), std::nullopt));
    QList<RemoteMacRow> rows{self()};
    // The condition n < 5 makes Mac 1 to Mac 4 online and Mac 5 offline. The last row is therefore
    // the one whose Connect fails, with the text "Mac 5 is offline."
    for (int n = 1; n <= 5; ++n) rows << mac(QStringLiteral("mac-%1").arg(n), QStringLiteral("Mac %1").arg(n), n < 5);
    Probe::publishRows(remote, rows);
    // As the settings window holds a category: a resizable scroll area over a page whose column, up to its
    // widest, holds the section and a stretch.
    auto *scroll = new QScrollArea;
    // The scroll area resizes its page to the viewport's width and to the height the page asks
    // for, so a notice that appears changes the layout without the window being resized.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *body = new QWidget;
    auto *outer = new QHBoxLayout(body);
    outer->setContentsMargins(24, 0, 24, 24);
    auto *column = new QWidget(body);
    column->setMaximumWidth(AppSettingsView::contentWidth);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(16);
    auto *view = new RemoteMacsSettings(remote, makeAccount(std::nullopt), false, [this] { ++refreshes; }, column);
    stack->addWidget(view);
    // The stretch takes up spare height below the section, so its blocks are not pulled apart when
    // the page is taller than they are.
    stack->addStretch(1);
    outer->addWidget(column, 1);
    outer->addStretch(0);
    scroll->setWidget(body);
    // The window is only 520 high so that the six rows do not fit. The scroll bar check below
    // confirms this; without it the test could pass with the notice in view from the start.
    m_page = orvane::testing::showOnPage(scroll, QSize(860, 520));
    ASSERT_EQ(view->rows().size(), 6);
    // No notice may stand before the click, or the wait for one below would end at once and prove
    // nothing.
    ASSERT_EQ(view->notice(), nullptr);

    OvButton *connect = view->row(QStringLiteral("mac-5"))->connectButton();
    scroll->ensureWidgetVisible(connect);
    QCoreApplication::processEvents();
    ASSERT_GT(scroll->verticalScrollBar()->value(), 0) << "the list is scrolled";
    QTest::mouseClick(connect, Qt::LeftButton, {}, connect->rect().center());
    // The outcome may arrive on a later turn of the event loop, so the test waits for the notice
    // instead of expecting it straight after the click.
    ASSERT_TRUE(testing_support::spinUntil([&] { return view->notice() != nullptr; }));
    // The notice existing does not mean it is laid out or scrolled to: Qt posts layout requests as
    // events, and handling one can post more. A few turns let them settle.
    for (int turn = 0; turn < 5; ++turn) QCoreApplication::processEvents();
    OvNotice *notice = view->notice();
    EXPECT_EQ(remote.notice(), QStringLiteral("Mac 5 is offline."));
    EXPECT_TRUE(notice->isVisible());
    // Laid out above the blocks, and on screen in the scroll area's view.
    EXPECT_GT(notice->height(), 0);
    EXPECT_LE(notice->geometry().bottom(), view->findChild<QWidget *>(QStringLiteral("remote-this-computer"))->geometry().top());
    // The notice's rectangle in viewport coordinates. It must lie wholly inside the viewport, so a
    // notice cut off at the top edge fails.
    const QRect seen(notice->mapTo(scroll->viewport(), QPoint(0, 0)), notice->size());
    EXPECT_TRUE(scroll->viewport()->rect().contains(seen)) << "notice at " << seen.y() << ", view " << scroll->viewport()->height() << " high";
}

// A thousand devices of one account on the settings page as the settings window holds it: rows are made
// only in and near view, a refresh that lists the same devices keeps every row as it is, a peer's change
// changes its row in place, and scrolling or Tab down the list finds each device's row in order.
TEST_F(RemoteMacsSectionTest, AThousandDevicesChangeInPlaceAndOnlyRowsNearTheViewAreMade)
{
    QList<RemoteMacRow> rows{self()};
    // IDs are padded to four digits and titles are not: n = 7 gives "mac-0007" and "Mac 7". With
    // this computer at index 0, the Mac numbered n sits at index n and the list has 1000 entries.
    for (int n = 1; n < 1000; ++n) rows << mac(QStringLiteral("mac-%1").arg(n, 4, 10, QLatin1Char('0')), QStringLiteral("Mac %1").arg(n));
    OrvaneRemote &remote = onNetwork(rows);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *view = new RemoteMacsSettings(remote, makeAccount(std::nullopt), false, [this] { ++refreshes; });
    scroll->setWidget(view);
    m_page = orvane::testing::showOnPage(scroll, QSize(860, 520));
    for (int turn = 0; turn < 5; ++turn) QCoreApplication::processEvents();
    EXPECT_EQ(view->devices().rowCount(), 1000);
    // The device list counts all 1000 devices, while rows() holds just the widgets that exist.
    // Between 4 and 59 of them are accepted here, which leaves room for a margin around the view
    // without fixing its size. For a listed device with no widget, row() gives null, as the next
    // check shows for the last Mac.
    const qsizetype made = view->rows().size();
    EXPECT_GT(made, 3);
    EXPECT_LT(made, 60) << "rows are made near the view only";
    EXPECT_EQ(view->row(QStringLiteral("mac-0999")), nullptr);
    // The list is as tall as all its rows: the page scrolls through every device.
    EXPECT_GE(view->deviceList()->height(), 999 * view->row(QStringLiteral("mac-0001"))->height());

    // A QPointer turns null when its widget is deleted. If the row were made again, the
    // comparisons below would fail, even if the new widget happened to land at the old address.
    const QPointer<RemoteDeviceRow> first = view->row(QStringLiteral("mac-0001"));
    OvButton *connect = first->connectButton();
    // The signal is raised for an equal list as well, so the view itself has to notice that
    // nothing changed and leave the row and its button alone.
    Probe::publishRows(remote, QList<RemoteMacRow>(rows));
    QCoreApplication::processEvents();
    ASSERT_EQ(view->row(QStringLiteral("mac-0001")), first.data()) << "the same list made the row again";
    EXPECT_EQ(first->connectButton(), connect);
    QList<RemoteMacRow> changed = rows;
    // Index 1 is mac-0001, which goes offline, and index 2 is mac-0002, which is removed.
    // Afterwards 999 devices remain and index 2 holds mac-0003, as the checks below expect.
    changed[1].online = false;
    changed.removeAt(2);
    Probe::publishRows(remote, changed);
    QCoreApplication::processEvents();
    ASSERT_EQ(view->row(QStringLiteral("mac-0001")), first.data());
    EXPECT_EQ(first->badges(), QStringList{"Offline"});
    EXPECT_EQ(first->connectButton(), connect);
    EXPECT_EQ(view->row(QStringLiteral("mac-0002")), nullptr);
    EXPECT_EQ(view->devices().rowCount(), 999);
    EXPECT_EQ(view->rows().value(2)->row().deviceID, QStringLiteral("mac-0003"));

    // Scrolled to the foot, the last devices' rows are made there, in view.
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    for (int turn = 0; turn < 5; ++turn) QCoreApplication::processEvents();
    RemoteDeviceRow *last = view->row(QStringLiteral("mac-0999"));
    ASSERT_NE(last, nullptr);
    EXPECT_TRUE(last->isVisible());
    const QRect seen(last->mapTo(scroll->viewport(), QPoint(0, 0)), last->size());
    EXPECT_TRUE(scroll->viewport()->rect().intersects(seen));
    // Rows made at the foot do not simply add to the earlier ones: the first Mac's row, far from
    // the view now, has to be gone again.
    EXPECT_LT(view->rows().size(), 100);
    EXPECT_EQ(view->row(QStringLiteral("mac-0001")), nullptr);

    // Tab from the top goes down the devices in order, each row made as the page scrolls to it.
    scroll->verticalScrollBar()->setValue(0);
    // These turns let the rows at the top be made again. The next line uses the first Mac's row
    // without a null check.
    for (int turn = 0; turn < 5; ++turn) QCoreApplication::processEvents();
    view->row(QStringLiteral("mac-0001"))->connectButton()->setFocus(Qt::TabFocusReason);
    QStringList reached;
    for (int step = 0; step < 120; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // Events are handled between key presses so that the page can scroll to the focused button
        // and make the rows that follow. Without this a Tab could come to the end of the rows that
        // exist so far.
        QCoreApplication::processEvents();
        reached << QApplication::focusWidget()->objectName();
    }
    QStringList expected;
    // The focus starts on mac-0001's Connect, so the first Tab reaches its Approve and that
    // Connect is not expected. mac-0002 was removed above. That gives 1 name for mac-0001 and 2
    // for each of the 60 Macs from 3 to 62, 121 in all. The comparison cuts this to 120, so the
    // walk ends on the Connect of mac-0062.
    for (int n = 1; n <= 62; ++n) {
        if (n == 2) continue;
        const QString id = QStringLiteral("mac-%1").arg(n, 4, 10, QLatin1Char('0'));
        if (n > 1) expected << QStringLiteral("remote-connect-") + id;
        expected << QStringLiteral("remote-approve-") + id;
    }
    EXPECT_EQ(reached, expected.mid(0, 120));
}

// The rows are built again as a connection starts and ends; the focus stays on the row the user acted on.
TEST_F(RemoteMacsSectionTest, ConnectKeepsTheFocusOnItsRow)
{
    OrvaneRemote &remote = onNetwork({self(), mac(QStringLiteral("studio"), QStringLiteral("Studio")),
                                      mac(QStringLiteral("laptop"), QStringLiteral("Laptop"))});
    RemoteMacsSettings &view = show(remote, makeAccount(std::nullopt));
    OvButton *connect = view.row(QStringLiteral("laptop"))->connectButton();
    QTest::mouseClick(connect, Qt::LeftButton, {}, connect->rect().center());
    // Asserted so that the later checks start from a focus that really is on this button.
    ASSERT_EQ(QApplication::focusWidget(), connect);
    // The attempt as the controller reports it, then its end.
    Probe::attempt(remote, QStringLiteral("laptop"));
    QCoreApplication::processEvents();
    RemoteDeviceRow *during = view.row(QStringLiteral("laptop"));
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    // Connect is disabled during the attempt, and Qt does not leave the focus on a disabled
    // widget. Any widget inside the row, or the row itself, is accepted here; once the attempt
    // ends the focus must be back on Connect itself.
    EXPECT_TRUE(during->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == during)
        << "focus on " << QApplication::focusWidget()->objectName().toStdString();
    Probe::attempt(remote, std::nullopt);
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), view.row(QStringLiteral("laptop"))->connectButton());
}

TEST_F(RemoteMacsSectionTest, TheControlledMacsConnectIsDisabledAndDisconnectEndsTheControl)
{
    // The sample controller controls its Travel MacBook.
    OrvaneRemote &remote = makeRemote(OrvaneRemote::Mode::sample);
    RemoteMacsSettings &view = show(remote, makeAccount(std::nullopt));
    RemoteDeviceRow *controlled = view.row(QStringLiteral("preview-macbook"));
    ASSERT_TRUE(controlled);
    // The text stays "Connect" since no attempt is running. The button is disabled because this
    // Mac is already under control, while the other Mac's Connect stays enabled.
    EXPECT_EQ(controlled->connectButton()->text(), "Connect");
    EXPECT_FALSE(controlled->connectButton()->isEnabled());
    EXPECT_TRUE(view.row(QStringLiteral("preview-studio"))->connectButton()->isEnabled());
    EXPECT_TRUE(shown(view.disconnectButton()));

    QTest::mouseClick(view.disconnectButton(), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_FALSE(remote.controlledDeviceID());
    EXPECT_FALSE(shown(view.disconnectButton()));
    // The notice told the user that work is running on the controlled Mac, so it has to go when
    // the control ends.
    EXPECT_EQ(view.notice(), nullptr);
    EXPECT_TRUE(view.row(QStringLiteral("preview-macbook"))->connectButton()->isEnabled());
}

TEST_F(RemoteMacsSectionTest, ThisComputersRowNeverShowsApprovedOrButtons)
{
    // Even when the saved approvals name it.
    RemoteAccessRecord record;
    record.approvedDeviceIDs = {selfID};
    // Saved before onNetwork builds the controller, in the directory that the controller is given,
    // so the approval is in place from the start.
    record.save(QDir(m_root.path()).filePath(QLatin1String(OrvaneRemote::recordFileName)));
    RemoteMacsSettings &view = show(onNetwork({self()}), makeAccount(std::nullopt));
    // Shows that the controller really read the approval. Otherwise the absent Approved badge
    // below would prove nothing.
    ASSERT_TRUE(m_remote->record().isApproved(selfID));
    RemoteDeviceRow *row = view.row(selfID);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->badges(), (QStringList{"This Computer", "Online"}));
    EXPECT_EQ(row->connectButton(), nullptr);
    EXPECT_EQ(row->approveButton(), nullptr);
    EXPECT_EQ(row->hint(), nullptr);
    // Goes beyond the two accessors: no button of this kind may exist anywhere in the row, hidden
    // ones included.
    EXPECT_TRUE(row->findChildren<OvButton *>().isEmpty());
    EXPECT_EQ(row->objectName(), "remote-device-" + selfID);
    EXPECT_EQ(row->findChild<QLabel *>(QStringLiteral("remote-device-detail"))->text(), "Mac15,3 \u00b7 System 15.4 \u00b7 Orvane 1.0");
}

TEST_F(RemoteMacsSectionTest, AnIPadIsApprovedHereAndThenShowsIPadApprovedAndTheHint)
{
    OrvaneRemote &remote = onNetwork({self(), pad(QStringLiteral("tablet"), QStringLiteral("Tablet"))});
    RemoteMacsSettings &view = show(remote, makeAccount(std::nullopt));
    RemoteDeviceRow *row = view.row(QStringLiteral("tablet"));
    EXPECT_EQ(row->badges(), (QStringList{"iPad", "Online"}));
    EXPECT_EQ(row->connectButton(), nullptr);
    ASSERT_TRUE(row->hint());
    EXPECT_EQ(row->hint()->text(), "Connect from this iPad. Approve it here before you leave this computer.");
    ASSERT_TRUE(row->approveButton());
    EXPECT_EQ(row->approveButton()->objectName(), "remote-approve-tablet");

    QTest::mouseClick(row->approveButton(), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_TRUE(remote.record().isApproved(QStringLiteral("tablet")));
    // Looked up again, because the approval may have replaced the row widget and the earlier
    // pointer must not be relied on.
    row = view.row(QStringLiteral("tablet"));
    EXPECT_EQ(row->badges(), (QStringList{"iPad", "Online", "Approved"}));
    EXPECT_TRUE(shown(row->hint()));
    EXPECT_EQ(row->approveButton(), nullptr);
    EXPECT_TRUE(row->findChildren<OvButton *>().isEmpty());
    // Exactly one row of that name may remain, so a row that was replaced must not be left behind
    // in the view.
    EXPECT_EQ(view.findChildren<RemoteDeviceRow *>(QStringLiteral("remote-device-tablet")).size(), 1);
}

TEST_F(RemoteMacsSectionTest, ComingBackOnTheNetworkStartsOneRefresh)
{
    OrvaneRemote &remote = makeRemote(OrvaneRemote::Mode::live);
    remote.applyServiceState(RemoteServiceState::active({}));
    // A degraded node counts as off the network or on it depending on its reason: "relay lost"
    // leaves the list reconnecting, while the "health:" text further down is expected to keep it
    // on the network.
    Probe::nodeState(remote, RemoteNodeState::degraded(QStringLiteral("relay lost")));
    ASSERT_EQ(remote.listState(), RemoteMacListState(RemoteMacListState::Case::reconnecting));
    RemoteMacsSettings &view = show(remote, makeAccount(std::nullopt));
    EXPECT_EQ(refreshes, 1); // coming on screen
    EXPECT_EQ(view.connectionBadge()->text(), "Reconnecting");
    EXPECT_EQ(view.connectionBadge()->kind(), OvStatusBadge::Kind::warning);
    EXPECT_TRUE(shown(view.devicesBlock()));

    Probe::nodeState(remote, RemoteNodeState::up(QStringLiteral("100.64.0.2"), std::nullopt));
    // Checked with no turn of the event loop in between, so the refresh has to start within the
    // state change itself.
    EXPECT_EQ(refreshes, 2);
    // A health warning keeps it on the network: no second refresh.
    Probe::nodeState(remote, RemoteNodeState::degraded(QStringLiteral("health: slow relay")));
    EXPECT_EQ(refreshes, 2);
    // Leaving the network starts none, nor does a change between two states off it.
    Probe::nodeState(remote, RemoteNodeState::starting());
    EXPECT_EQ(refreshes, 2);
    Probe::nodeState(remote, RemoteNodeState::degraded(QStringLiteral("relay lost")));
    EXPECT_EQ(refreshes, 2);
    Probe::nodeState(remote, RemoteNodeState::up(QStringLiteral("100.64.0.2"), std::nullopt));
    // One refresh for coming on screen and one for each of the two returns to the network make 3.
    EXPECT_EQ(refreshes, 3);

    // Already on the network when it comes on screen: that one refresh only.
    refreshes = 0;
    // show() builds the new view before it replaces m_page. Without this reset the old view would
    // still be listening while the new one is made.
    m_page.reset();
    // Uses the account that is already there; makeAccount would replace it.
    show(remote, *m_account);
    EXPECT_EQ(refreshes, 1);
}

TEST_F(RemoteMacsSectionTest, TheSwitchTurnsHostingOnAndOffThroughTheController)
{
    OrvaneRemote &remote = makeRemote(OrvaneRemote::Mode::live);
    RemoteMacsSettings &view = show(remote, makeAccount(std::nullopt));
    EXPECT_FALSE(view.hostingSwitch()->isChecked());
    EXPECT_EQ(view.hostingSwitch()->objectName(), "remote-hosting-switch");
    view.hostingSwitch()->click();
    EXPECT_TRUE(remote.hostingEnabled());
    EXPECT_TRUE(view.hostingSwitch()->isChecked());
    // Reads the record back from its file, so the switch has to save the setting and not just
    // change it in memory.
    EXPECT_TRUE(RemoteAccessRecord::load(remote.recordPath()).hostingEnabled);
    view.hostingSwitch()->click();
    EXPECT_FALSE(remote.hostingEnabled());
    EXPECT_FALSE(view.hostingSwitch()->isChecked());
}

// A build without a tailnet engine cannot host: the switch says why it cannot be turned on. One whose
// engine is the loopback stand-in says that it reaches this computer only.
TEST_F(RemoteMacsSectionTest, TheSwitchSaysWhyWithoutAnEngineAndTheTestNetworkSaysItIsOne)
{
    AccountModel &account = makeAccount(std::nullopt);
    // The second and third cases use the same engine calls and differ only in the local-network
    // flag. The badge must therefore follow the flag and not the kind of engine. A null set of
    // calls stands for a build with no engine.
    const struct {
        const char *name;
        const orvane_tailnet_calls *calls;
        bool localTestNetwork;
        bool switchEnabled;
        bool reasonShown;
        bool testNetworkShown;
    } cases[] = {
        {"no engine", nullptr, false, false, true, false},
        {"the loopback stand-in", orvane::tailnet::standInCalls(), true, true, false, true},
        {"another engine", orvane::tailnet::standInCalls(), false, true, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Not TearDown, because the one account serves all three cases and must not be shut down.
        // The page still goes before the controller, and the old controller is stopped before it
        // is replaced.
        m_page.reset();
        if (m_remote && !m_remote->stopped()) waitFor(m_remote->stop());
        OrvaneRemote::Environment environment;
        environment.engine = std::make_shared<tavrin::EmbeddedTailnetEngine>(c.calls);
        environment.localTestNetwork = c.localTestNetwork;
        environment.systemEvents = false;
        // Unlike makeRemote, this hands over the account's client, this computer's ID and a
        // pointer to the account, so the account has to outlive the controller.
        m_remote = std::make_unique<OrvaneRemote>(QUrl::fromLocalFile(m_root.path()), OrvaneRemote::Mode::live, account.client(), selfID, &account,
                                                  [this](const QString &line) { logged << line; }, environment);
        RemoteMacsSettings &view = show(*m_remote, account);
        EXPECT_EQ(view.hostingSwitch()->isEnabled(), c.switchEnabled);
        EXPECT_EQ(shown(view.hostingUnavailable()), c.reasonShown);
        if (c.reasonShown) EXPECT_EQ(view.hostingUnavailable()->text(), QStringLiteral("This build has no tailnet engine, so remote control is off."));
        EXPECT_EQ(shown(view.testNetworkBadge()), c.testNetworkShown);
        // The text is checked in all three cases, so the badge has to exist with its wording even
        // where it is hidden.
        EXPECT_EQ(view.testNetworkBadge()->text(), QStringLiteral("Local test network"));
        // A click on a switch that cannot be turned on changes nothing.
        if (!c.switchEnabled) {
            QTest::mouseClick(view.hostingSwitch(), Qt::LeftButton);
            EXPECT_FALSE(m_remote->hostingEnabled());
        }
    }
}

} // namespace
