// The other apps list offscreen, over a real promotion model whose service is the stand-in: its four
// screens, the grid's columns, the cards and what their buttons do with a recording opener.
#include "Orvane/Account/OurAppsView.h"
#include "Orvane/Components/ComponentTestSupport.h"
#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvEmptyState.h"
#include "Orvane/Components/OvMotion.h"
#include "Orvane/Components/OvNotice.h"

#include "Orvane/Account/AccountStandInSupport.h"
#include "TestSupport.h"
#include "Platform/Bundle.h"
#include "TavrinTransport/URLSessionTransport.h"

#include <QtCore/QAbstractAnimation>
#include <QtCore/QBuffer>
#include <QtCore/QScopeGuard>
#include <QtGui/QAccessible>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace orvane;
using orvane::testing::Pointer;
using testing_support::spinUntil;
using testing_support::waitFor;
using tavrin::AppPlatform;
using tavrin::OurAppAction;
using tavrin::OurAppDestination;
using account_support::jsonAnswer;

namespace {

using StandIn = orvane::services::AccountStandIn;

// 128 px is smaller than the side a thumbnail may have, so a loaded card must show the icon at
// exactly this size.
QByteArray pngIcon(QColor colour)
{
    QImage image(QSize(128, 128), QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// "both" runs on the Mac and the phone, "phone" only on the phone, "mine" is this application.
nlohmann::json appList(const QUrl &base)
{
    const std::string icon = base.toString().toStdString() + "/p/v1/icons/both.png";
    return {{"apps",
             {{{"id", "both"},
               {"project", "other"},
               {"name", "Both Ways"},
               {"shortDescription", "Runs on every desk and in every pocket."},
               {"platforms", {"macos", "ios"}},
               {"iconURL", icon},
               {"appStoreURL", "https://apps.apple.com/app/both-ways/id123456789"},
               {"testflightURL", "https://testflight.apple.com/join/both"},
               {"websiteURL", "https://both.example.com/"}},
              {{"id", "phone"},
               {"project", "other"},
               {"name", "Pocket"},
               {"shortDescription", "Only for the phone."},
               {"platforms", {"ios"}},
               {"appStoreURL", "https://apps.apple.com/app/pocket/id222"},
               {"testflightURL", "https://testflight.apple.com/join/pocket"},
               {"websiteURL", "http://pocket.example.com/"}},
              {{"id", "mine"},
               {"project", "p"},
               {"name", "Orvane"},
               {"shortDescription", ""},
               {"platforms", {"macos"}},
               {"bundleID", "com.zembra.Orvane"},
               {"websiteURL", "https://orvane.example.com/"}}}}};
}

class OurAppsViewTest : public ::testing::Test {
protected:
    void makeModel()
    {
        // The project "p" is also the project of the entry "mine" in the list, and the bundle
        // identifier is the same too.
        TavrinClient client(tavrin::TavrinConfiguration{QStringLiteral("p"), standIn.baseURL(), QStringLiteral("orvane-auth")},
                            tavrin::ClientIdentity(QStringLiteral("com.zembra.Orvane"), QStringLiteral("1.4"), QStringLiteral("140"),
                                                   tavrin::DistributionChannel::direct(), tavrin::ClientPlatform::macos),
                            std::make_shared<const tavrin::URLSessionTransport>(), [] { return true; });
        m_model = std::make_unique<PromoModel>(std::move(client), platform::UserDefaults::inMemory(), QStringLiteral("Orvane.Tavrin.apps"), false);
    }
    // The view on a page of `size`; `apps` are the stand-in's next answers to the list.
    OurAppsView *show(QList<StandIn::Answer> apps, AppPlatform platform = AppPlatform::mac,
                      std::optional<QString> thisBundleID = QStringLiteral("com.zembra.Orvane"), QSize size = QSize(900, 700))
    {
        // The answers have to be in place before the view appears, because its appearance starts
        // the load.
        serve(std::move(apps));
        // The opener is chosen here once, so `desktop` must be set before show. `accepts` is read
        // on every call and may be changed while the view is on screen.
        m_view = new OurAppsView(*m_model, std::move(thisBundleID), platform, desktop ? desktop : recordingOpener(), icons);
        m_page = orvane::testing::showOnPage(m_view, size);
        return m_view;
    }
    // The stand-in's next answers to the list, and the model that asks it.
    void serve(QList<StandIn::Answer> apps)
    {
        standIn.script("GET", QStringLiteral("apps"), std::move(apps));
        standIn.script("GET", QStringLiteral("icons/both.png"), {StandIn::status(200, pngIcon(QColor(200, 60, 40)))});
        // A model that already exists is kept. A second serve therefore only scripts further
        // answers, which the same model gets on its next refresh.
        if (!m_model) makeModel();
    }
    // Notes each address in `opened` and answers as `accepts` says.
    AddressOpener recordingOpener()
    {
        // Takes the fixture by pointer, so it notes into the current `opened` and asks the current
        // `accepts`, also after a restart.
        return [this](const QUrl &url) {
            opened.append(url);
            return accepts(url);
        };
    }
    // Until the appearance's load has settled.
    void settle()
    {
        // The last part matters before the load has begun: nothing is refreshing or loading then
        // either, and the wait would end too early. A load that succeeded or failed has to be
        // recorded as well.
        ASSERT_TRUE(spinUntil([&] { return !m_model->refreshing() && !m_model->isLoading() && (m_model->loadedAt() || m_model->loadFailed()); }));
        // One more turn of the event loop lets the view take up what the model has just announced.
        QCoreApplication::processEvents();
    }
    // Gives nullptr when no card has the id. The pointer belongs to the current view, so it must
    // not be kept over a restart.
    OurAppRow *card(const QString &id) const
    {
        for (OurAppRow *row : m_view->rows())
            if (row->app().id == id) return row;
        return nullptr;
    }
    // A whole press and release in the middle of the widget, sent as pointer input and not by
    // calling click(), so a disabled button is tested as a person would meet it.
    static void click(QWidget *widget)
    {
        Pointer pointer(widget);
        const QPoint middle(widget->width() / 2, widget->height() / 2);
        pointer.moveTo(widget, middle);
        pointer.press(widget, middle);
        pointer.release(widget, middle);
    }
    QList<StandIn::Request> requests(const char *tail) const
    {
        QList<StandIn::Request> found;
        for (const StandIn::Request &request : standIn.requests())
            if (request.path().endsWith(tail)) found.append(request);
        return found;
    }
    // Every tap report sent, as "<app> <destination>", once the model has ended (its reports finish first).
    QStringList sentTaps()
    {
        // A report may still be on its way when a click returns. Ending the model first waits for
        // it, so nothing is missed, but the view has no running model afterwards: call this last,
        // or restart before going on.
        endModel();
        QStringList taps;
        for (const StandIn::Request &request : requests("/clicks")) {
            // Counted from the end of the path, the last section is "clicks" and the one before it
            // the app: ".../both/clicks" gives "both".
            const QString app = QString::fromUtf8(request.path()).section(QLatin1Char('/'), -2, -2);
            const auto body = nlohmann::json::parse(request.body.toStdString());
            taps.append(app + QLatin1Char(' ') + QString::fromStdString(body.at("destination").get<std::string>()));
        }
        return taps;
    }
    // A new page over a new model, for the next case of a table.
    void restart()
    {
        // The page goes first because its view holds a reference to the model. Only then is the
        // model ended and freed.
        m_page.reset();
        endModel();
        m_model.reset();
        opened.clear();
    }
    void endModel()
    {
        // May be called again: sentTaps has often ended the model before restart or TearDown comes
        // here, and a model that is already quitting is left alone. It also does nothing before
        // the first model is made.
        if (m_model && !m_model->quitting()) waitFor(m_model->shutdown());
    }
    void TearDown() override
    {
        // The same order as in restart, with the icon cache ended last, after the cards that use
        // it are gone.
        m_page.reset();
        endModel();
        waitFor(icons.shutdown());
    }

    orvane::testing::ScopedAppearance m_appearance;
    // The order of these members matters. They are destroyed from the last to the first, so the
    // page goes before the model, the model before the icon cache, and the server they all talk to
    // after them.
    StandIn standIn;
    AppIconCache icons;
    std::unique_ptr<PromoModel> m_model;
    std::unique_ptr<QWidget> m_page;
    OurAppsView *m_view = nullptr;
    // By default every address opens. Tests replace this to refuse some or all of them.
    std::function<bool(const QUrl &)> accepts = [](const QUrl &) { return true; };
    QList<QUrl> opened;
    // When set, the view's opener instead of the recording one.
    AddressOpener desktop;
};

} // namespace

TEST_F(OurAppsViewTest, WhileTheFirstListComesFourPulsingDisabledPlaceholderCardsReadLoadingOurApps)
{
    // The request is never answered, so the view stays in its loading state for as long as the
    // test looks at it.
    show({StandIn::silence()});
    ASSERT_TRUE(spinUntil([&] { return m_model->isLoading(); }));
    EXPECT_EQ(m_view->content(), OurAppsView::Content::placeholders);
    const QList<OurAppRow *> rows = m_view->rows();
    ASSERT_EQ(rows.size(), 4);
    for (int index = 0; index < rows.size(); ++index) {
        SCOPED_TRACE(index);
        OurAppRow *row = rows[index];
        EXPECT_EQ(row->app().id, QStringLiteral("placeholder-%1").arg(index));
        EXPECT_EQ(row->app().name, QStringLiteral("Placeholder app"));
        EXPECT_TRUE(row->isVisible());
        EXPECT_FALSE(row->isEnabled());
        EXPECT_TRUE(row->redacted());
        EXPECT_EQ(row->iconView()->monogram(), QString()) << "a placeholder's icon has no letter";
        // The placeholders have the shape of real cards, two buttons with the first one leading,
        // so their buttons have texts that must be kept from a screen reader below.
        ASSERT_EQ(row->buttons().size(), 2);
        EXPECT_EQ(row->buttons().constFirst()->role(), OvActionRole::primary);
    }
    EXPECT_EQ(m_view->placeholderGrid()->accessibleName(), QStringLiteral("Loading Our Apps"));
    // A screen reader finds the one element and none of the neutral blocks' stand-in texts.
    QStringList read;
    // A std::function and not a plain lambda, because it calls itself. The name of an invisible
    // element is left out, but its children are still visited.
    const std::function<void(QAccessibleInterface *)> walk = [&](QAccessibleInterface *element) {
        if (!element) return;
        if (!element->state().invisible) read.append(element->text(QAccessible::Name));
        for (int index = 0; index < element->childCount(); ++index) walk(element->child(index));
    };
    walk(QAccessible::queryAccessibleInterface(m_view));
    EXPECT_TRUE(read.contains(QStringLiteral("Loading Our Apps"))) << read.join(QStringLiteral(" | ")).toStdString();
    for (const QString &name : read) {
        EXPECT_FALSE(name.contains(QStringLiteral("Placeholder app"))) << name.toStdString();
        EXPECT_FALSE(name.contains(QStringLiteral("A short description"))) << name.toStdString();
        // The buttons of the placeholder cards must not be announced either, not only their names
        // and descriptions.
        EXPECT_NE(name, QStringLiteral("App Store"));
    }
    // The grid is a single leaf to a screen reader: the cards inside it are not reachable as its
    // children.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(m_view->placeholderGrid())->childCount(), 0) << read.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(m_view->pulse()->animating());
    // A press on a placeholder's button does nothing.
    click(rows.constFirst()->buttons().constFirst());
    EXPECT_TRUE(opened.isEmpty());
    // Ends the model, so it stands after everything that needs the load still open.
    EXPECT_TRUE(sentTaps().isEmpty());
}

TEST_F(OurAppsViewTest, ThePulseCyclesBetweenFullAndDimOpacityAndStaysStillWithReducedMotion)
{
    show({StandIn::silence()});
    Pulse *pulse = m_view->pulse();
    ASSERT_TRUE(pulse->animating());
    EXPECT_DOUBLE_EQ(pulse->opacity(), Pulse::bright);
    QAbstractAnimation *cycle = pulse->cycle();
    EXPECT_EQ(cycle->loopCount(), -1) << "without end";
    // One loop holds both ways, dimming and brightening. The table below has the dimmest point at
    // 900 ms and its values back at half at 1350 ms, so the loop is 1800 ms long.
    EXPECT_EQ(cycle->duration(), 2 * Pulse::phaseMilliseconds);
    // Paused so that only the test moves the time; a running cycle would change the opacity
    // between setting the time and reading it.
    cycle->pause();
    // Half way between 1 and 0.45 lies (1 + 0.45) / 2 = 0.725. 1800 + 900 falls in the second loop
    // and must give the same as 900. At 225 ms a linear pulse would be at 1 - 0.55 * 0.25 =
    // 0.8625, which the tolerance of 0.03 around 0.93 leaves out.
    const struct {
        int milliseconds;
        double opacity;
        double tolerance;
    } steps[] = {
        {0, 1.0, 1e-9},
        {900, 0.45, 1e-9},
        {450, 0.725, 1e-3},  // half way
        {1350, 0.725, 1e-3}, // half way back
        {1800 + 900, 0.45, 1e-9},
        {225, 0.93, 0.03}, // eased in: a linear pulse would be at 0.8625
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.milliseconds);
        cycle->setCurrentTime(step.milliseconds);
        EXPECT_NEAR(pulse->opacity(), step.opacity, step.tolerance);
    }
    // The third value is reduced motion. It is set while the pulse is already on screen, so the
    // pulse must follow the change and not only look at it when it starts.
    m_appearance.appearance().set(Appearance::Values{false, false, true});
    EXPECT_FALSE(pulse->animating());
    EXPECT_DOUBLE_EQ(pulse->opacity(), Pulse::still);
    m_appearance.appearance().set(Appearance::Values{});
    EXPECT_TRUE(pulse->animating());
    // The pulse starts again from full opacity and does not go on from where it was stopped.
    EXPECT_DOUBLE_EQ(pulse->opacity(), Pulse::bright);
}

TEST_F(OurAppsViewTest, ASettledLoadShowsTheGridTheEmptyStateOrTheUnavailableState)
{
    // `title`, `detail` and `tryAgain` are read only for the two empty screens; the case with a
    // list leaves them blank and ends early in the loop.
    const struct {
        const char *name;
        StandIn::Answer answer;
        OurAppsView::Content content;
        QString title;
        QString detail;
        bool tryAgain;
    } cases[] = {
        {"an empty list", jsonAnswer({{"apps", nlohmann::json::array()}}), OurAppsView::Content::empty, QStringLiteral("No Apps to Show"),
         QStringLiteral("Check back soon."), false},
        {"a failed load", StandIn::status(500), OurAppsView::Content::unavailable, QStringLiteral("Our Apps Unavailable"),
         QStringLiteral("The list could not be loaded. Check your connection and try again."), true},
        {"a list", jsonAnswer(appList(standIn.baseURL())), OurAppsView::Content::grid, {}, {}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // At the head of the loop, so every case gets a page and a model of its own. In the first
        // round there is nothing to take down yet.
        restart();
        show({c.answer});
        settle();
        EXPECT_EQ(m_view->content(), c.content);
        OvEmptyState *state = c.content == OurAppsView::Content::empty ? m_view->emptyState() : m_view->unavailableState();
        if (c.content == OurAppsView::Content::grid) {
            // All three entries, with this application's own among them and the phone's app too,
            // although the view is the Mac's.
            EXPECT_EQ(m_view->rows().size(), 3);
            EXPECT_FALSE(m_view->emptyState()->isVisible());
            EXPECT_FALSE(m_view->unavailableState()->isVisible());
            EXPECT_FALSE(m_view->placeholderGrid()->isVisible());
            continue;
        }
        EXPECT_TRUE(state->isVisible());
        EXPECT_FALSE(m_view->scrollArea()->isVisible());
        EXPECT_EQ(state->titleLabel()->text(), c.title);
        EXPECT_EQ(state->detailLabel()->text(), c.detail);
        // Only a failed load offers to try again; an empty list is a proper answer and has no
        // button.
        EXPECT_EQ(state->actionButton() != nullptr, c.tryAgain);
        if (state->actionButton()) EXPECT_EQ(state->actionButton()->text(), QStringLiteral("Try Again"));
    }
}

TEST_F(OurAppsViewTest, TwoQuickPressesOfTryAgainMakeOneRequest)
{
    // The first answer fails and puts the view in the state with the button; the second is for the
    // one request the two presses may make.
    show({StandIn::status(500), jsonAnswer(appList(standIn.baseURL()))});
    settle();
    ASSERT_EQ(m_view->content(), OurAppsView::Content::unavailable);
    ASSERT_EQ(requests("/v1/apps").size(), 1);
    OvButton *tryAgain = m_view->unavailableState()->actionButton();
    int presses = 0;
    // Counts the presses on the test's own side. Had the button swallowed the second one, a single
    // request would prove nothing about how the view treats a repeated press.
    QObject::connect(tryAgain, &QAbstractButton::clicked, [&] { ++presses; });
    // Both presses within one turn of the event loop, before the first has started anything.
    QTest::mouseClick(tryAgain, Qt::LeftButton);
    QTest::mouseClick(tryAgain, Qt::LeftButton);
    EXPECT_EQ(presses, 2) << "both presses reached the button";
    ASSERT_TRUE(spinUntil([&] { return m_view->content() == OurAppsView::Content::grid; }));
    settle();
    // The failed request and one more; a request for each press would make three.
    EXPECT_EQ(requests("/v1/apps").size(), 2);
    EXPECT_EQ(m_view->content(), OurAppsView::Content::grid);
}

TEST_F(OurAppsViewTest, TwoColumnsAppearFromSixHundredSixteenPointsOfGridWidth)
{
    // The steps fit cards at least 300 wide with 16 between them: two need 2 * 300 + 16 = 616,
    // three need 3 * 300 + 2 * 16 = 932. One less than either keeps the smaller count.
    const struct {
        int gridWidth;
        int columns;
    } widths[] = {{300, 1}, {615, 1}, {616, 2}, {931, 2}, {932, 3}};
    for (const auto &w : widths) EXPECT_EQ(OurAppsGridLayout::columnCount(w.gridWidth), w.columns) << w.gridWidth;

    show({jsonAnswer(appList(standIn.baseURL()))});
    settle();
    // Only the two widths on either side of the first step are laid out for real; the others are
    // covered by the calculation above.
    for (const auto &w : {widths[1], widths[2]}) {
        SCOPED_TRACE(w.gridWidth);
        // The page grows until the scroll area's viewport is the grid plus its side padding.
        const int viewport = w.gridWidth + 2 * OurAppsView::sidePadding;
        // The page is wider than the viewport by an amount the test does not assume, so the width
        // is corrected by the difference between the wanted and the present viewport.
        m_page->resize(m_page->width() + viewport - m_view->scrollArea()->viewport()->width(), m_page->height());
        QCoreApplication::processEvents();
        // Checked before anything is measured: with another width the expectations below would be
        // about the wrong case.
        ASSERT_EQ(m_view->scrollArea()->viewport()->width(), viewport);
        EXPECT_EQ(m_view->columns(), w.columns);
        OurAppRow *first = card(QStringLiteral("both"));
        OurAppRow *second = card(QStringLiteral("phone"));
        if (w.columns == 2) {
            EXPECT_EQ(first->y(), second->y());
            EXPECT_EQ(first->height(), second->height()) << "cards of a row share its height";
            // QRect::right() is the last column inside the rectangle, x + width - 1, so one more
            // is taken off to get the gap.
            EXPECT_EQ(second->x() - first->geometry().right() - 1, OurAppsGridLayout::spacing);
            // At 616 with a gap of 16 each card gets (616 - 16) / 2 = 300.
            EXPECT_EQ(first->width(), (w.gridWidth - OurAppsGridLayout::spacing) / 2);
        } else {
            EXPECT_EQ(first->x(), second->x());
            EXPECT_GT(second->y(), first->geometry().bottom());
            EXPECT_EQ(first->width(), w.gridWidth);
        }
    }
}

TEST_F(OurAppsViewTest, OnTheMacAppStoreReportsTheTapAndFallsBackToThePageWhenTheStoreIsRefused)
{
    // The store's address is the page's with another scheme; host and path stay the same.
    const QUrl store(QStringLiteral("macappstore://apps.apple.com/app/both-ways/id123456789"));
    const QUrl page(QStringLiteral("https://apps.apple.com/app/both-ways/id123456789"));
    const struct {
        const char *name;
        bool storeOpens;
        QList<QUrl> opened;
    } cases[] = {{"the store opens", true, {store}}, {"the store is refused", false, {store, page}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        // In the second case only https opens, so the store address is refused and the page after
        // it is accepted.
        accepts = [&c](const QUrl &url) { return c.storeOpens || url.scheme() == u"https"; };
        show({jsonAnswer(appList(standIn.baseURL()))});
        settle();
        OvButton *appStore = card(QStringLiteral("both"))->button(OurAppDestination::appStore);
        ASSERT_TRUE(appStore);
        const qsizetype before = requests("/clicks").size();
        click(appStore);
        // The recording opener answers at once, so the fallback has already happened when the
        // click returns.
        EXPECT_EQ(opened, c.opened);
        const QStringList taps = sentTaps().mid(before);
        // One tap is reported in both cases; trying a second address does not count as a second
        // tap.
        EXPECT_EQ(taps, QStringList{QStringLiteral("both appstore")});
    }
}

// A safe link the desktop will not open (no browser set up, say) is not lost: the view says so and
// offers the link to copy; the next link that opens takes the notice away.
TEST_F(OurAppsViewTest, ALinkTheDesktopRefusesIsSaidSoAndCanBeCopied)
{
    // Read through the reference on each call, so the desktop can change its mind between two
    // clicks without a new view.
    bool refuses = true;
    accepts = [&refuses](const QUrl &) { return !refuses; };
    show({jsonAnswer(appList(standIn.baseURL()))});
    settle();
    EXPECT_EQ(m_view->refusedLink(), nullptr);
    click(card(QStringLiteral("both"))->button(OurAppDestination::website));
    ASSERT_NE(m_view->refusedLink(), nullptr);
    EXPECT_TRUE(m_view->refusedLink()->isVisible());
    EXPECT_EQ(m_view->refusedLink()->text(), QStringLiteral("The desktop did not open the link. Copy it and open it in your browser."));
    ASSERT_NE(m_view->refusedLink()->actionButton(), nullptr);
    EXPECT_EQ(m_view->refusedLink()->actionButton()->text(), QStringLiteral("Copy Link"));
    // Emptied first, so a text left over from elsewhere cannot pass for the copied link.
    QGuiApplication::clipboard()->clear();
    click(m_view->refusedLink()->actionButton());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("https://both.example.com/"));

    // An unsafe address is never offered; one that opens clears the notice.
    click(card(QStringLiteral("phone"))->button(OurAppDestination::website));
    // The click on the phone app's plain http website removes the notice of the earlier link and
    // puts up none of its own.
    EXPECT_EQ(m_view->refusedLink(), nullptr);
    click(card(QStringLiteral("both"))->button(OurAppDestination::website));
    // The notice has to be back before the next step, or its absence after a link that opens would
    // show nothing.
    ASSERT_NE(m_view->refusedLink(), nullptr);
    refuses = false;
    click(card(QStringLiteral("both"))->button(OurAppDestination::website));
    EXPECT_EQ(m_view->refusedLink(), nullptr);

    // Dismissed, it goes.
    refuses = true;
    click(card(QStringLiteral("both"))->button(OurAppDestination::website));
    ASSERT_NE(m_view->refusedLink(), nullptr);
    ASSERT_NE(m_view->refusedLink()->dismissButton(), nullptr);
    click(m_view->refusedLink()->dismissButton());
    // The list has long been loaded, so this mainly gives the event loop a turn for the notice to
    // go.
    settle();
    EXPECT_EQ(m_view->refusedLink(), nullptr);
}

// With the desktop's own opener: xdg-open starts, then ends without a handler; its refusal, learnt a
// moment later, is said as one at once would be, and a store link refused so falls back to its page.
TEST_F(OurAppsViewTest, ALinkXdgOpenFindsNoHandlerForIsSaidSoOnceItEnds)
{
    desktop = platform::desktopOpener();
    {
        // Lives only inside this block, so that it is gone before the one that stands for a
        // missing xdg-open takes over.
        const testing_support::XdgOpenStandIn xdgOpen(3);
        show({jsonAnswer(appList(standIn.baseURL()))});
        settle();
        const qsizetype tapsBefore = requests("/clicks").size();
        click(card(QStringLiteral("both"))->button(OurAppDestination::website));
        // Here the answer comes only when the process ends, so right after the click there is
        // nothing to say yet.
        EXPECT_EQ(m_view->refusedLink(), nullptr) << "xdg-open has not ended yet";
        ASSERT_TRUE(spinUntil([&] { return m_view->refusedLink() != nullptr; }));
        EXPECT_TRUE(m_view->refusedLink()->isVisible());
        EXPECT_EQ(m_view->refusedLink()->toolTip(), QStringLiteral("https://both.example.com/"));
        EXPECT_EQ(xdgOpen.addresses(), QStringList{QStringLiteral("https://both.example.com/")});
        m_view->refusedLink()->dismissButton()->click();
        ASSERT_TRUE(spinUntil([&] { return m_view->refusedLink() == nullptr; }));
        // The website's tap is sent on its own time: counted once it has arrived.
        ASSERT_TRUE(spinUntil([&] { return requests("/clicks").size() > tapsBefore; }));

        const qsizetype before = requests("/clicks").size();
        click(card(QStringLiteral("both"))->button(OurAppDestination::appStore));
        ASSERT_TRUE(spinUntil([&] { return m_view->refusedLink() != nullptr; }));
        // The first address is the website's from above. After it come the store address and then
        // the page, each tried once and each refused.
        EXPECT_EQ(xdgOpen.addresses().mid(1), (QStringList{QStringLiteral("macappstore://apps.apple.com/app/both-ways/id123456789"),
                                                            QStringLiteral("https://apps.apple.com/app/both-ways/id123456789")}));
        // The notice offers the https page, the last address tried, and not the store address,
        // which a browser could not open.
        EXPECT_EQ(m_view->refusedLink()->toolTip(), QStringLiteral("https://apps.apple.com/app/both-ways/id123456789"));
        // This ends the model, which is why a restart comes before the next part.
        EXPECT_EQ(sentTaps().mid(before), QStringList{QStringLiteral("both appstore")});
    }
    // Without any xdg-open the refusal is said before the click returns.
    restart();
    const testing_support::XdgOpenStandIn none(std::nullopt);
    show({jsonAnswer(appList(standIn.baseURL()))});
    settle();
    click(card(QStringLiteral("both"))->button(OurAppDestination::website));
    // No waiting here: there is no process whose end could bring the refusal later, so it must be
    // there already.
    ASSERT_NE(m_view->refusedLink(), nullptr);
    EXPECT_TRUE(m_view->refusedLink()->isVisible());
}

// A link's answer that comes after a later link was followed changes nothing.
TEST_F(OurAppsViewTest, ALateAnswerAboutAnEarlierLinkIsIgnored)
{
    // The opener only collects the callbacks. The test then answers them itself, in the order and
    // at the moment it wants.
    QList<platform::AddressOpener::Outcome> waiting;
    desktop = [&waiting](const QUrl &, platform::AddressOpener::Outcome outcome) { waiting.append(std::move(outcome)); };
    show({jsonAnswer(appList(standIn.baseURL()))});
    settle();
    click(card(QStringLiteral("both"))->button(OurAppDestination::website));
    click(card(QStringLiteral("mine"))->button(OurAppDestination::website));
    ASSERT_EQ(waiting.size(), 2);
    // The first link is refused while the second is still undecided. The view has moved on to the
    // second, so it shows nothing.
    waiting[0](false);
    EXPECT_EQ(m_view->refusedLink(), nullptr);
    waiting[1](false);
    ASSERT_NE(m_view->refusedLink(), nullptr);
    // The notice names the second link, so the late answer has not left its address behind.
    EXPECT_EQ(m_view->refusedLink()->toolTip(), QStringLiteral("https://orvane.example.com/"));
}

TEST_F(OurAppsViewTest, TheCardsFollowTheAppsPlatformsAndThisApplication)
{
    show({jsonAnswer(appList(standIn.baseURL()))});
    settle();
    OurAppRow *both = card(QStringLiteral("both"));
    OurAppRow *phone = card(QStringLiteral("phone"));
    OurAppRow *mine = card(QStringLiteral("mine"));
    ASSERT_TRUE(both && phone && mine);
    // Without "macos" there is no App Store button on the Mac; TestFlight leads.
    EXPECT_EQ(phone->button(OurAppDestination::appStore), nullptr);
    // TestFlight and the website. The website is plain http and is never opened, but its button is
    // there all the same.
    ASSERT_EQ(phone->buttons().size(), 2);
    EXPECT_EQ(phone->buttons().constFirst()->text(), QStringLiteral("TestFlight"));
    EXPECT_EQ(phone->buttons().constFirst()->role(), OvActionRole::primary);
    EXPECT_EQ(phone->buttons().constLast()->role(), OvActionRole::secondary);
    // One button for each address the entry has, in the order App Store, TestFlight, website.
    ASSERT_EQ(both->buttons().size(), 3);
    EXPECT_EQ(both->buttons()[0]->text(), QStringLiteral("App Store"));
    EXPECT_EQ(both->buttons()[0]->accessibleDescription(), QStringLiteral("Opens App Store"));
    EXPECT_EQ(both->buttons()[2]->accessibleDescription(), QStringLiteral("Opens the website"));
    // This application's own entry is marked and keeps its buttons.
    EXPECT_EQ(both->badge(), nullptr);
    ASSERT_NE(mine->badge(), nullptr);
    EXPECT_TRUE(mine->badge()->isVisible());
    EXPECT_EQ(mine->badge()->text(), QStringLiteral("This app"));
    // The entry has only a website address, so there is one button. Being this application takes
    // none away.
    EXPECT_EQ(mine->buttons().size(), 1);
    EXPECT_EQ(mine->descriptionLabel(), nullptr) << "an empty description leaves no gap";
    // The list names "macos" first, but the line puts the iPhone first. The space before the dot
    // does not break, so where the line wraps the dot stays at the end and does not start the next
    // one.
    EXPECT_EQ(both->platformLabel()->text(), QStringLiteral("iPhone\u00A0\u00B7 Mac"));
    EXPECT_EQ(both->titleBlock()->accessibleName(), QStringLiteral("Both Ways, iPhone, Mac"));

    // Without a bundle identifier of its own no card is this application's.
    restart();
    // The optional holds a null string here, which is not the same as holding nothing. The entries
    // "both" and "phone" carry no bundle identifier, so an empty one must not count as equal to a
    // missing one.
    show({jsonAnswer(appList(standIn.baseURL()))}, AppPlatform::mac, QString());
    settle();
    ASSERT_EQ(m_view->rows().size(), 3);
    for (OurAppRow *row : m_view->rows()) EXPECT_EQ(row->badge(), nullptr) << row->app().id.toStdString();
}

TEST_F(OurAppsViewTest, ServiceAddressesReachTheOpenerOnlyInTheirSafeForm)
{
    // The scheme alone does not decide: the TV store's scheme is accepted with Apple's host and
    // refused with another. An https address without a host is refused too.
    const struct {
        const char *address;
        bool openable;
    } addresses[] = {
        {"https://apps.apple.com/app/id1", true},
        {"macappstore://apps.apple.com/app/id1", true},
        {"com.apple.TVAppStore://apps.apple.com/app/id1", true},
        {"com.apple.TVAppStore://evil.example/app/id1", false},
        {"http://pocket.example.com/", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"smb://share.example/x", false},
        {"orvane-auth://callback?state=x", false},
        {"https:///no-host", false},
    };
    // Needs no view or model, so the rule is checked by itself before a card is used to show that
    // it is applied.
    for (const auto &a : addresses) EXPECT_EQ(isOpenableAddress(QUrl(QString::fromLatin1(a.address))), a.openable) << a.address;

    // The phone app's website is plain http: the tap is reported, nothing is opened.
    show({jsonAnswer(appList(standIn.baseURL()))});
    settle();
    click(card(QStringLiteral("phone"))->button(OurAppDestination::website));
    EXPECT_TRUE(opened.isEmpty());
    // Reporting and opening are separate: the tap is sent although the address was held back.
    EXPECT_EQ(sentTaps(), QStringList{QStringLiteral("phone website")});
}

TEST_F(OurAppsViewTest, ARefusedStoreLinkShowsTheCodeSheetAndReportsNoTap)
{
    // An entry for the TV alone, with only a store address, so its card has the one button this
    // test presses.
    const nlohmann::json tvApp = {{"apps",
                                   {{{"id", "tv"},
                                     {"project", "other"},
                                     {"name", "Big Screen"},
                                     {"shortDescription", "For the living room."},
                                     {"platforms", {"tvos"}},
                                     {"appStoreURL", "https://apps.apple.com/app/big-screen/id777"}}}}};
    // A refusal brings the sheet and no report, an opened store the report and no sheet; the two
    // never come together.
    const struct {
        const char *name;
        bool storeOpens;
        bool sheet;
        QStringList taps;
    } cases[] = {{"refused", false, true, {}}, {"opened", true, false, {QStringLiteral("tv appstore")}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        // Refuses every address in the first case, the https page as well, yet only the store
        // address may be tried on the TV.
        accepts = [&c](const QUrl &) { return c.storeOpens; };
        const qsizetype before = requests("/clicks").size();
        show({jsonAnswer(tvApp)}, AppPlatform::appleTV);
        settle();
        OvButton *appStore = card(QStringLiteral("tv"))->button(OurAppDestination::appStore);
        ASSERT_TRUE(appStore);
        EXPECT_EQ(appStore->accessibleDescription(), QStringLiteral("Shows the app in the App Store"));
        click(appStore);
        // Only the number is carried over from the page's address: ".../app/big-screen/id777"
        // becomes ".../app/id777", without the name in between.
        EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("com.apple.TVAppStore://apps.apple.com/app/id777"))});
        EXPECT_EQ(m_view->shownCode().has_value(), c.sheet);
        EXPECT_EQ(m_view->codeSheet() != nullptr, c.sheet);
        if (c.sheet) {
            // The code holds the https page and not the store address, since it is meant for
            // another device to open.
            EXPECT_EQ(m_view->shownCode()->code, QUrl(QStringLiteral("https://apps.apple.com/app/big-screen/id777")));
            EXPECT_EQ(m_view->codeSheet()->title(), QStringLiteral("Big Screen \u00B7 App Store"));
            // "Done" closes the sheet and the shown code goes with it.
            QDialog *dialog = qobject_cast<QDialog *>(m_view->codeSheet()->window());
            ASSERT_TRUE(dialog);
            ASSERT_TRUE(spinUntil([&] { return dialog->isVisible(); }));
            click(m_view->codeSheet()->doneButton());
            // Both are gone as soon as the click returns, without a turn of the event loop.
            EXPECT_FALSE(m_view->shownCode());
            EXPECT_EQ(m_view->codeSheet(), nullptr);
        }
        EXPECT_EQ(sentTaps().mid(before), c.taps);
    }
}

TEST_F(OurAppsViewTest, ACardDrawsItsLoadedIconAndGlowElseTheMonogramAndTheTint)
{
    show({jsonAnswer(appList(standIn.baseURL()))});
    settle();
    OurAppRow *both = card(QStringLiteral("both"));
    // The icon is a download of its own, which settle does not wait for; the list can be there
    // well before it.
    ASSERT_TRUE(spinUntil([&] { return both->iconView()->image().has_value(); }));
    EXPECT_EQ(both->iconView()->image()->size(), QSize(128, 128)) << "a thumbnail never enlarges";
    ASSERT_TRUE(both->glow());
    EXPECT_EQ(both->iconView()->monogram(), QString());
    // The count is taken while one card has loaded the icon. It is checked again at the end, after
    // two more cards for the same address.
    EXPECT_EQ(requests("/icons/both.png").size(), 1);
    // The phone app has no icon address: its letter and the tint stay.
    OurAppRow *phone = card(QStringLiteral("phone"));
    EXPECT_FALSE(phone->iconView()->image());
    EXPECT_EQ(phone->iconView()->monogram(), QStringLiteral("P"));
    EXPECT_FALSE(phone->glow());

    // A card made for an address the cache holds draws it at once, with no new download.
    OurAppRow again(both->app(), false, {}, {}, icons);
    EXPECT_TRUE(again.iconView()->image());
    EXPECT_TRUE(again.glow());
    // The card for a single app goes through the same cache, but has neither a badge nor buttons.
    OtherAppRow single(both->app(), icons);
    EXPECT_TRUE(single.row()->iconView()->image());
    EXPECT_EQ(single.row()->badge(), nullptr);
    EXPECT_TRUE(single.row()->buttons().isEmpty());
    EXPECT_EQ(requests("/icons/both.png").size(), 1);
}

TEST_F(OurAppsViewTest, TheOtherAppsListIsTheMacsAndMarksTheRunningProgramsOwnEntry)
{
    // The main bundle belongs to the whole process. The guard puts an empty one back even when an
    // ASSERT leaves the test early, so later tests do not inherit an identifier.
    const auto unregister = qScopeGuard([] { platform::Bundle::setMain(platform::Bundle()); });
    const QUrl store(QStringLiteral("macappstore://apps.apple.com/app/both-ways/id123456789"));
    const struct {
        const char *name;
        std::optional<QString> identifier;
        bool marked;
    } cases[] = {{"this application's identifier", QStringLiteral("com.zembra.Orvane"), true},
                 {"another program's identifier", QStringLiteral("com.example.Other"), false},
                 {"no identifier", std::nullopt, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        // Set before the view is made, because this view is not given an identifier and must find
        // it in the running program.
        platform::Bundle::setMain(platform::Bundle(c.identifier, {}));
        // Only the answers and the model are prepared; show would build the plain list and not the
        // view under test.
        serve({jsonAnswer(appList(standIn.baseURL()))});
        auto *other = new OtherAppsView(*m_model, recordingOpener(), icons);
        // The inner list takes the place of the usual view, so card and settle work here as in the
        // other tests.
        m_view = other->list();
        m_page = orvane::testing::showOnPage(other, QSize(900, 700));
        settle();
        ASSERT_EQ(m_view->content(), OurAppsView::Content::grid);
        ASSERT_EQ(m_view->rows().size(), 3);
        OurAppRow *mine = card(QStringLiteral("mine"));
        EXPECT_EQ(mine->badge() != nullptr, c.marked);
        EXPECT_EQ(mine->isThisApp(), c.marked);
        EXPECT_EQ(mine->buttons().size(), 1) << "its own entry keeps its buttons";
        // The Mac's buttons: none for the App Store without "macos", the store's own address with it.
        EXPECT_EQ(card(QStringLiteral("phone"))->button(OurAppDestination::appStore), nullptr);
        const qsizetype before = requests("/clicks").size();
        click(card(QStringLiteral("both"))->button(OurAppDestination::appStore));
        // `opened` was emptied by the restart, so exactly one address means the store was accepted
        // and the page not tried.
        EXPECT_EQ(opened, QList<QUrl>{store});
        EXPECT_EQ(sentTaps().mid(before), QStringList{QStringLiteral("both appstore")});
    }
}

TEST(OurAppRowTest, ThePlatformLineSortsKnownPlatformsFirstAndKeepsUnknownCodes)
{
    // Known platforms come in a fixed order whatever order the list has. A repeated code is kept
    // twice, and unknown ones follow in the order given, so "b" stays before "a". The spoken form
    // has commas and ordinary spaces in place of the dots and the spaces that do not break.
    const struct {
        QStringList platforms;
        QString line;
        QString spoken;
    } cases[] = {
        {{QStringLiteral("macos"), QStringLiteral("ios"), QStringLiteral("watchos")}, QStringLiteral("iPhone\u00A0\u00B7 Mac\u00A0\u00B7 Apple\u00A0Watch"),
         QStringLiteral("iPhone, Mac, Apple Watch")},
        {{QStringLiteral("zzz"), QStringLiteral("visionos"), QStringLiteral("tvos")},
         QStringLiteral("Apple\u00A0TV\u00A0\u00B7 Apple\u00A0Vision\u00A0Pro\u00A0\u00B7 zzz"), QStringLiteral("Apple TV, Apple Vision Pro, zzz")},
        {{QStringLiteral("ios"), QStringLiteral("ipados"), QStringLiteral("ios")}, QStringLiteral("iPhone\u00A0\u00B7 iPhone\u00A0\u00B7 iPad"),
         QStringLiteral("iPhone, iPhone, iPad")},
        {{QStringLiteral("b"), QStringLiteral("a")}, QStringLiteral("b\u00A0\u00B7 a"), QStringLiteral("b, a")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.platforms.join(u',').toStdString());
        EXPECT_EQ(OurAppRow::platformLine(c.platforms), c.line);
        EXPECT_EQ(OurAppRow::platformAccessibleName(c.platforms), c.spoken);
    }
    orvane::testing::ScopedAppearance appearance;
    tavrin::PromotedApp bare;
    bare.name = QStringLiteral("Éclair");
    OurAppRow row(bare, false, {}, {});
    EXPECT_EQ(row.platformLabel(), nullptr) << "no platforms, no line";
    // The letter is the first character of the name as it is, accent included.
    EXPECT_EQ(row.iconView()->monogram(), QStringLiteral("É"));
}

TEST(OurAppRowTest, ThreeButtonsShareARowThenPutTheFirstAboveThenStack)
{
    orvane::testing::ScopedAppearance appearance;
    tavrin::PromotedApp app;
    app.id = QStringLiteral("a");
    app.name = QStringLiteral("App");
    const QUrl page(QStringLiteral("https://example.com/"));
    const QList<OurAppAction> actions{{OurAppDestination::appStore, OurAppAction::Open{page, std::nullopt}},
                                      {OurAppDestination::testFlight, OurAppAction::Open{page, std::nullopt}},
                                      {OurAppDestination::website, OurAppAction::Open{page, std::nullopt}}};
    QList<OurAppAction> pressed;
    QWidget holder; // inside a window, so the card takes any width it is given
    auto *row = new OurAppRow(app, false, actions, [&](const OurAppAction &action) { pressed.append(action); }, AppIconCache::shared(), &holder);
    const QList<OvButton *> &buttons = row->buttons();
    ASSERT_EQ(buttons.size(), 3);
    // Taken from the buttons themselves, since their widths depend on the font and style of the
    // machine. The table below is then exact everywhere.
    const int first = buttons[0]->sizeHint().width();
    const int rest = buttons[1]->sizeHint().width() + OurAppButtonsLayout::spacing + buttons[2]->sizeHint().width();
    const int all = first + OurAppButtonsLayout::spacing + rest;
    // The table needs room between the two steps. If the widths met, one of its cases would
    // contradict another.
    ASSERT_LT(std::max(first, rest), all);
    using Arrangement = OurAppButtonsLayout::Arrangement;
    // Each arrangement is tried at the narrowest width it still fits and gives way one pixel
    // below: `all` is just enough for one row, and the wider of the two rows is just enough for
    // the first button above the others.
    const struct {
        int width;
        Arrangement arrangement;
        int rows;
    } widths[] = {{all, Arrangement::row, 1}, {all - 1, Arrangement::firstAbove, 2}, {std::max(first, rest), Arrangement::firstAbove, 2},
                  {std::max(first, rest) - 1, Arrangement::column, 3}};
    for (const auto &w : widths) {
        SCOPED_TRACE(w.width);
        row->setGeometry(0, 0, w.width + 2 * OurAppRow::padding, 400);
        // The card is never shown, so its layout is not run by the window and has to be applied by
        // hand after each change of size.
        row->layout()->setGeometry(row->rect());
        EXPECT_EQ(row->arrangement(), w.arrangement);
        // Buttons in one row share their top, so the number of different tops is the number of
        // rows.
        QSet<int> tops;
        for (OvButton *button : buttons) tops.insert(button->y());
        EXPECT_EQ(tops.size(), w.rows);
        if (w.arrangement == Arrangement::firstAbove) {
            EXPECT_EQ(buttons[0]->width(), w.width) << "the first takes its own full row";
            EXPECT_EQ(buttons[1]->y(), buttons[2]->y());
        }
        // From the left edge of the first to the right edge of the last button, with 1 added
        // because right() is the last column inside. This holds for a row as well as for a column,
        // where both edges belong to full-width buttons.
        EXPECT_EQ(buttons[2]->geometry().right() - buttons[0]->x() + 1, w.width) << "stretched to the card's width";
    }
    EXPECT_EQ(buttons[0]->role(), OvActionRole::primary);
    EXPECT_EQ(buttons[1]->height(), buttons[0]->height()) << "one control size for every button";
    buttons[1]->click();
    // The button hands over its own action, not merely its position: all three open the same
    // address and differ in the destination.
    EXPECT_EQ(pressed, QList<OurAppAction>{actions[1]});

    // One action: that button leads.
    OurAppRow single(app, false, actions.mid(2), {});
    // The website's button is the last of three and secondary above; alone on a card it becomes
    // the leading one.
    EXPECT_EQ(single.buttons().constFirst()->role(), OvActionRole::primary);
}

TEST(OurAppRowTest, ShownCodesWithOneCodeShareTheirIdentityButNotEquality)
{
    const ShownCode one{QStringLiteral("A"), OurAppDestination::testFlight, QUrl(QStringLiteral("https://t.example/x")), QUrl(QStringLiteral("https://a"))};
    ShownCode other = one;
    // Only the address changes; the code, the last value, stays the same and so does the identity.
    other.url = QUrl(QStringLiteral("https://b"));
    EXPECT_EQ(one.id(), other.id());
    EXPECT_NE(one, other);
}

TEST_F(OurAppsViewTest, ALoadedIconAndItsGlowFadeInTogetherOverAQuarterSecondUnlessMotionIsReduced)
{
    tavrin::PromotedApp app;
    app.id = QStringLiteral("both");
    app.name = QStringLiteral("Both Ways");
    app.iconURL = QUrl(standIn.baseURL().toString() + QStringLiteral("/p/v1/icons/both.png"));
    tavrin::PromotedApp bare = app;
    // Without an icon address nothing is downloaded, so this card keeps its tint and can be
    // compared with the other one.
    bare.iconURL.reset();
    for (const bool reduced : {false, true}) {
        SCOPED_TRACE(reduced ? "reduced motion" : "full motion");
        m_appearance.appearance().set(Appearance::Values{false, false, reduced});
        // Each round uses a new cache and so downloads the icon again, which takes one scripted
        // answer per round.
        standIn.script("GET", QStringLiteral("icons/both.png"), {StandIn::status(200, pngIcon(QColor(200, 60, 40)))});
        AppIconCache fresh;
        auto *row = new OurAppRow(app, false, {}, {}, fresh);
        std::unique_ptr<QWidget> page = orvane::testing::showOnPage(row, QSize(400, 200));
        // The same card without an icon: only its tint wash behind.
        OurAppRow tinted(bare, false, {}, {}, fresh);
        // The same size as the card on the page, so that one point lies at the same place in both
        // washes.
        tinted.resize(row->size());
        // Near the top edge, far from the icon, where the glow is strongest.
        const QPoint washed(row->width() - 40, 8);
        // Draws the card anew each time it is called, so it shows the state of the fade at that
        // moment.
        const auto colour = [&washed](QWidget &card) { return card.grab().toImage().pixelColor(washed); };
        const QColor tint = colour(tinted);
        OurAppIcon *icon = row->iconView();
        ASSERT_TRUE(spinUntil([&] { return icon->image().has_value(); }));
        QAbstractAnimation *fade = row->iconReveal()->animation();
        EXPECT_EQ(fade->duration(), OurAppRow::fadeMilliseconds);
        if (reduced) {
            EXPECT_EQ(fade->state(), QAbstractAnimation::Stopped);
            EXPECT_EQ(fade->currentTime(), 0) << "never ran";
            EXPECT_DOUBLE_EQ(icon->imageOpacity(), 1.0);
            // Red minus blue measures how warm the wash is. The icon is (200, 60, 40), so its glow
            // must lie clearly above the tint; 20 is the margin.
            EXPECT_GT(colour(*row).red() - colour(*row).blue(), tint.red() - tint.blue() + 20) << "the glow is there at once";
        } else {
            // The fade runs to its end first. After that the test may set the time itself without
            // a running animation moving it on.
            ASSERT_TRUE(spinUntil([&] { return fade->state() == QAbstractAnimation::Stopped; }));
            EXPECT_EQ(fade->currentTime(), 250) << "ran to its end";
            const struct {
                int milliseconds;
                double low, high;
            } steps[] = {{0, 0, 0}, {125, 0.6, 0.8}, {250, 1, 1}}; // eased out: linear would be 0.5 half way
            // At 0 ms the warmth is only recorded, since the wash is still the plain tint. The
            // steps at 125 and 250 ms must then each be warmer than the one before.
            int warmth = 0;
            for (const auto &step : steps) {
                SCOPED_TRACE(step.milliseconds);
                fade->setCurrentTime(step.milliseconds);
                EXPECT_GE(icon->imageOpacity(), step.low - 1e-9);
                EXPECT_LE(icon->imageOpacity(), step.high + 1e-9);
                // The glow replaces the tint wash as the icon comes: none of it at the start, all at the end.
                const QColor shown = colour(*row);
                if (step.milliseconds == 0) {
                    // The differences of both channels together may be 2, which leaves room for
                    // rounding in the drawing.
                    EXPECT_LE(std::abs(shown.red() - tint.red()) + std::abs(shown.blue() - tint.blue()), 2) << "the tint wash alone";
                } else {
                    EXPECT_GT(shown.red() - shown.blue(), warmth) << "warmer as the glow comes in";
                }
                warmth = shown.red() - shown.blue();
            }
            EXPECT_GT(warmth, tint.red() - tint.blue() + 20);
        }
        // The card uses the cache of this round, so it is taken down before the cache is ended.
        page.reset();
        waitFor(fresh.shutdown());
    }
}

TEST(OurAppRowTest, TheIconCastsASoftShadowBelowIt)
{
    orvane::testing::ScopedAppearance appearance;
    tavrin::PromotedApp app;
    app.id = QStringLiteral("plain");
    app.name = QStringLiteral("Plain");
    AppIconCache icons;
    // The app has no icon address, so the shadow measured here is that of the monogram's tile.
    OurAppRow row(app, false, {}, {}, icons);
    row.resize(400, 200);
    const QImage card = row.grab().toImage();
    const QRect icon = row.iconView()->geometry();
    // The wash is even across a row of pixels, so only the shadow tells these apart.
    const auto lightness = [&](int x, int y) { return card.pixelColor(x, y).lightness(); };
    // bottom() is the last row inside the icon, so this is the third row below it.
    const int below = icon.bottom() + 3;
    EXPECT_LT(lightness(icon.center().x(), below), lightness(4, below) - 3) << "a shadow under the icon";
    EXPECT_LT(lightness(icon.center().x(), icon.bottom() + 3), lightness(icon.center().x(), icon.top() - 3)) << "cast downwards";
    // Two places in the same row, both away from the icon: equal lightness shows that the shadow
    // has ended and that the wash itself does not vary along the row.
    EXPECT_EQ(lightness(4, below), lightness(icon.right() + 40, below)) << "soft: gone a few points away";
    waitFor(icons.shutdown());
}

// A card added to the grid on screen is drawn as the cards of a list shown from the start: in light
// appearance with its shadow around it, which lies outside the card's own rectangle.
TEST_F(OurAppsViewTest, ACardAddedWhileShownIsDrawnLikeTheOthers)
{
    // Set before the view is shown. With reduced motion the icons do not fade in, so two pictures
    // taken at different moments can be compared pixel by pixel.
    m_appearance.appearance().set(Appearance::Values{false, false, true}); // light, the icon at once
    nlohmann::json one = appList(standIn.baseURL());
    // The later entry is removed first: taking out index 1 before it would move "mine" from 2 to
    // 1, and index 2 would no longer exist.
    one["apps"].erase(2);
    one["apps"].erase(1);
    nlohmann::json two = appList(standIn.baseURL());
    two["apps"].erase(2);
    const QSize size(900, 600);
    // What the window holds, once its icons are in and every posted paint is done.
    const auto drawn = [&](QWidget *page, OurAppsView *view, int cards) {
        // Waiting for the number of cards is needed besides settle: on a refresh the model still
        // has its earlier load recorded, and the old cards may be there a little longer.
        EXPECT_TRUE(spinUntil([&] { return view->rows().size() == cards && view->rows().first()->icon().has_value(); }));
        for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
        // Reads what is on the screen. Drawing the widget again with grab() would paint every card
        // afresh and could not show what an update of the window had left out.
        return QGuiApplication::primaryScreen()->grabWindow(page->winId()).toImage();
    };

    show({jsonAnswer(one)}, AppPlatform::mac, QStringLiteral("com.zembra.Orvane"), size);
    settle();
    // The picture is not kept. The call makes sure that the window has been painted with one card
    // before the second one is added.
    drawn(m_page.get(), m_view, 1);
    serve({jsonAnswer(two)});
    // The same view and the same model go on, so the second card is added to a grid already on
    // screen.
    m_view->refresh();
    settle();
    const QImage added = drawn(m_page.get(), m_view, 2);

    serve({jsonAnswer(two)});
    // A second view over the same model and icon cache, with the same size and settings. The only
    // difference left is that both cards are there from the first painting.
    auto *fromStart = new OurAppsView(*m_model, QStringLiteral("com.zembra.Orvane"), AppPlatform::mac, recordingOpener(), icons);
    const std::unique_ptr<QWidget> page = orvane::testing::showOnPage(fromStart, size);
    settle();
    const QImage shown = drawn(page.get(), fromStart, 2);
    // Checked first, so that a difference in the comparison below is one in the drawing and not in
    // the size of the windows.
    ASSERT_EQ(added.size(), shown.size());
    EXPECT_TRUE(added == shown) << "the added card is drawn otherwise";
}
