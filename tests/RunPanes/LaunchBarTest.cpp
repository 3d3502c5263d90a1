/*
 * Checks the launch bar at two levels: functions that turn destinations, targets, schemes and
 * readiness into rows and texts run against tables, and a live bar on a sample project is driven
 * with pointer and key events. For the tables a whole menu is flattened to a list of strings, so
 * order, separators, check mark and disabled rows are compared in one step. The live tests first
 * wait for the model to finish reading and discovering, then show the bar, act on it and compare
 * the widgets with the model. Discovery and runs finish on the event loop, so steps that depend on
 * them spin until a condition holds. Within a live test each step starts from the state the one
 * before it left, so the steps cannot be reordered freely.
 */
#include "Orvane/Components/OvKeycap.h"
#include "Orvane/Components/OvMenuSelector.h"
#include "Orvane/Components/OvNotice.h"
#include "Orvane/Components/OvWorkingMark.h"
#include "Orvane/RunPanes/LaunchBar.h"
#include "Orvane/RunPanes/LaunchSelectorLabel.h"
#include "Orvane/RunPanes/RunOptions.h"
#include "Orvane/Window/ElidedLabel.h"
#include "Orvane/Window/WindowFixture.h"

#include <QtGui/QAction>
#include <QtGui/QScreen>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>

namespace launch_bar_test {

using namespace orvane;
using orvane::testing::Pointer;
using orvane::testing::showOnPage;
using testing_support::spinUntil;

// A menu as text, one entry a row: "---" for a separator, "* " before a checked row, " (off)" after a
// disabled one.
QStringList rowsOf(const QList<OvMenuOption> &options)
{
    QStringList rows;
    for (const OvMenuOption &option : options) {
        // An expectation rather than an assertion, since the function returns a value and a fatal
        // assertion needs a void one. A header option therefore fails the test but is still
        // written out as an ordinary row.
        EXPECT_FALSE(option.header);
        if (option.separator) {
            rows << QStringLiteral("---");
            continue;
        }
        // The inner parentheses are needed because ?: binds more loosely than +. A selected,
        // enabled "iPhone 15 — unavailable" becomes "* iPhone 15 — unavailable"; a disabled,
        // unselected "Refresh Devices" becomes "Refresh Devices (off)".
        rows << (option.selected ? QStringLiteral("* ") : QString()) + option.title + (option.enabled ? QString() : QStringLiteral(" (off)"));
    }
    return rows;
}

// Reads the menu Qt really shows and writes it in the same notation as the option list, so one
// form of expected rows serves both.
QStringList rowsOf(const QMenu &menu)
{
    QStringList rows;
    for (const QAction *action : menu.actions()) {
        if (action->isSeparator()) {
            rows << QStringLiteral("---");
            continue;
        }
        QString title = action->text();
        // In an action's text a single "&" marks a mnemonic and "&&" stands for a literal
        // ampersand. Folding the pair back gives the title as the user reads it: "Build && Run"
        // becomes "Build & Run".
        title.replace(QStringLiteral("&&"), QStringLiteral("&"));
        rows << (action->isChecked() ? QStringLiteral("* ") : QString()) + title + (action->isEnabled() ? QString() : QStringLiteral(" (off)"));
    }
    return rows;
}

// Whether a popup, when it closed, passed the press that closed it on to the widget under it.
class PopupClosing final : public QObject {
public:
    // The popup does not own this object. Qt forgets an event filter that has been destroyed, so
    // the watcher may go before or after the popup.
    explicit PopupClosing(QWidget *popup) { popup->installEventFilter(this); }
    bool closed = false;
    bool replays = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The first hiding is the one recorded; later ones leave the result alone. The attribute
        // is read during the event because the popup may be deleted soon after it closes.
        if (event->type() == QEvent::Hide && !closed) {
            closed = true;
            // The attribute, when set, tells Qt to swallow the press that closed the popup, hence
            // the negation.
            replays = !static_cast<QWidget *>(watched)->testAttribute(Qt::WA_NoMouseReplay);
        }
        // The event is watched, not consumed: the popup still handles its own hiding.
        return false;
    }
};

// Builds a destination whose device repeats its id, name and platform. With withDevice false no
// device is stored, and the value of physical then has no effect.
AppDestination destination(const QString &id, const QString &name, const QString &platform, bool physical,
                           std::optional<QString> reason = std::nullopt, bool withDevice = true)
{
    AppDestination value;
    value.id = id;
    value.name = name;
    value.platform = platform;
    if (withDevice) {
        AppDevice device;
        device.id = id;
        device.name = name;
        device.platform = platform;
        device.isPhysical = physical;
        value.device = device;
    }
    value.unavailableReason = std::move(reason);
    return value;
}

// These two count as launchable: a physical device on macOS or iOS with no unavailable reason. The
// destinations after them each miss at least one of those conditions.
const AppDestination mac = destination(QStringLiteral("MAC"), QStringLiteral("My Mac"), QStringLiteral("macOS"), true);
const AppDestination phone = destination(QStringLiteral("PHONE"), QStringLiteral("Test Phone"), QStringLiteral("iOS"), true);
const AppDestination simulator = destination(QStringLiteral("SIM"), QStringLiteral("iPhone 15"), QStringLiteral("iOS Simulator"), false,
                                             QStringLiteral("Simulator runtimes are not installed"));
// No unavailable reason, yet not launchable: not physical, no device, another platform.
const AppDestination virtualPhone = destination(QStringLiteral("VIRTUAL"), QStringLiteral("Virtual Phone"), QStringLiteral("iOS"), false);
// The true passed for physical is dropped along with the device, so the missing device is what
// rules this one out.
const AppDestination placeholder = destination(QStringLiteral("ANY"), QStringLiteral("Any iOS Device"), QStringLiteral("iOS"), true, std::nullopt, false);
// Physical, with a device and without a reason, so the platform alone rules it out.
const AppDestination watch = destination(QStringLiteral("WATCH"), QStringLiteral("Watch"), QStringLiteral("watchOS"), true);
// A launchable device whose phone is not connected.
const AppDestination locked = destination(QStringLiteral("LOCKED"), QStringLiteral("Locked Phone"), QStringLiteral("iOS"), true,
                                          QStringLiteral("The device is locked."));

// Pins the layout of the device menu: the "no device" row, the launchable destinations, the others
// with a suffix, and the refresh row. The separator between the two groups appears when neither is
// empty: {mac, phone} gives one separator in the whole menu, {mac, simulator} gives two.
TEST(LaunchBarMenus, DeviceMenuTable)
{
    struct Case {
        const char *name;
        QList<AppDestination> destinations;
        // An identifier, not a name. No value checks "Choose device"; an identifier that matches
        // no destination leaves every row unchecked.
        std::optional<QString> selected;
        bool canRefresh;
        QStringList rows;
    };
    const QString refresh = QStringLiteral("Refresh Devices");
    // In the mixed case the input order is simulator, virtual phone, Mac, placeholder, watch,
    // phone. The Mac and the phone move to the front and the other four follow, and inside each
    // group the input order is kept. SIM is selected there to show that an unavailable row can
    // carry the check mark.
    const Case cases[] = {
        {"none", {}, std::nullopt, true, {QStringLiteral("* Choose device"), QStringLiteral("---"), refresh}},
        {"only launchable, no separator between groups", {mac, phone}, QStringLiteral("PHONE"), true,
         {QStringLiteral("Choose device"), QStringLiteral("My Mac"), QStringLiteral("* Test Phone"), QStringLiteral("---"), refresh}},
        {"only others, no separator before them", {simulator, locked}, std::nullopt, true,
         {QStringLiteral("* Choose device"), QStringLiteral("iPhone 15 — unavailable"), QStringLiteral("Locked Phone — unavailable"),
          QStringLiteral("---"), refresh}},
        {"launchable first, in list order, whatever the discovery order",
         {simulator, virtualPhone, mac, placeholder, watch, phone},
         QStringLiteral("SIM"),
         false,
         {QStringLiteral("Choose device"), QStringLiteral("My Mac"), QStringLiteral("Test Phone"), QStringLiteral("---"),
          QStringLiteral("* iPhone 15 — unavailable"), QStringLiteral("Virtual Phone — unavailable"),
          QStringLiteral("Any iOS Device — unavailable"), QStringLiteral("Watch — unavailable"), QStringLiteral("---"),
          refresh + QStringLiteral(" (off)")}},
        {"a selection outside the list checks nothing", {mac, simulator}, QStringLiteral("GONE"), true,
         {QStringLiteral("Choose device"), QStringLiteral("My Mac"), QStringLiteral("---"), QStringLiteral("iPhone 15 — unavailable"),
          QStringLiteral("---"), refresh}},
    };
    for (const Case &c : cases) {
        // The loop reports each failure at the same place, so the case's name is what tells which
        // row of the table broke.
        SCOPED_TRACE(c.name);
        // The callbacks do nothing because this loop looks at the rows and runs no option's
        // action.
        EXPECT_EQ(rowsOf(LaunchBar::deviceMenu(c.destinations, c.selected, c.canRefresh, [](const auto &) {}, [] {})), c.rows);
    }

    // Every destination row chooses its own identifier, unavailable ones too; "Choose device" chooses
    // none; "Refresh Devices" refreshes; separators do nothing.
    QList<std::optional<QString>> chosen;
    int refreshed = 0;
    // The simulator is passed first but the Mac is listed first, so running the actions in menu
    // order must record none, then MAC, then SIM.
    const QList<OvMenuOption> menu = LaunchBar::deviceMenu({simulator, mac}, std::nullopt, true,
                                                           [&](const std::optional<QString> &id) { chosen << id; }, [&] { ++refreshed; });
    for (const OvMenuOption &option : menu)
        if (option.action) option.action();
    EXPECT_EQ(chosen, (QList<std::optional<QString>>{std::nullopt, QStringLiteral("MAC"), QStringLiteral("SIM")}));
    EXPECT_EQ(refreshed, 1);
    // Being unavailable is told by the title's suffix, not by a disabled row, so the simulator's
    // row has to stay enabled. The refresh row is exempt here because its state depends on
    // canRefresh, which the table covers.
    for (const OvMenuOption &option : menu) EXPECT_TRUE(option.separator || option.enabled || option.title == QStringLiteral("Refresh Devices"));
}

TEST(LaunchBarMenus, TargetMenuTable)
{
    // The product type decides the marking: the application type keeps its plain name, while the
    // framework and the extension get " — cannot launch".
    const AppTarget app(QStringLiteral("T1"), QUrl::fromLocalFile(QStringLiteral("/projects/Shop/Shop.xcodeproj")), QStringLiteral("Shop"),
                        QString::fromLatin1(applicationProductType), {QStringLiteral("Debug")});
    const AppTarget framework(QStringLiteral("T2"), QUrl::fromLocalFile(QStringLiteral("/projects/Shop/Shop.xcodeproj")),
                              QStringLiteral("ShopKit"), QStringLiteral("com.apple.product-type.framework"), {});
    // The ampersand checks that option titles hold the name as written. Doubling it belongs to the
    // action text of a real menu, not to the options.
    const AppTarget widget(QStringLiteral("T3"), QUrl::fromLocalFile(QStringLiteral("/projects/Shop/Shop.xcodeproj")),
                           QStringLiteral("Shop Widget & Co"), QStringLiteral("com.apple.product-type.app-extension"), {});
    struct Case {
        const char *name;
        QList<AppTarget> targets;
        std::optional<QString> selected;
        QStringList rows;
    };
    // "Choose target" is checked when nothing is selected, not when the list is empty: with no
    // targets and app.id() still selected, the one row stays unchecked. Unlike the device menu
    // there are no separators and no grouping.
    const Case cases[] = {
        {"no inspection", {}, std::nullopt, {QStringLiteral("* Choose target")}},
        {"no inspection, a target still selected", {}, app.id(), {QStringLiteral("Choose target")}},
        {"in inspection order, unsorted, non-applications marked",
         {framework, app, widget},
         app.id(),
         {QStringLiteral("Choose target"), QStringLiteral("ShopKit — cannot launch"), QStringLiteral("* Shop"),
          QStringLiteral("Shop Widget & Co — cannot launch")}},
        {"a target that cannot launch can be the selected one", {app, framework}, framework.id(),
         {QStringLiteral("Choose target"), QStringLiteral("Shop"), QStringLiteral("* ShopKit — cannot launch")}},
        {"a selection outside the inspection checks nothing", {app}, QStringLiteral("/elsewhere#T9"),
         {QStringLiteral("Choose target"), QStringLiteral("Shop")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rowsOf(LaunchBar::targetMenu(c.targets, c.selected, [](const auto &) {})), c.rows);
    }

    // Each option is called without testing for an action first, since every row of this menu,
    // "Choose target" included, has to be enabled and make a choice.
    QList<std::optional<QString>> chosen;
    for (const OvMenuOption &option : LaunchBar::targetMenu({app, framework}, std::nullopt, [&](const auto &id) { chosen << id; })) {
        EXPECT_TRUE(option.enabled);
        option.action();
    }
    EXPECT_EQ(chosen, (QList<std::optional<QString>>{std::nullopt, app.id(), framework.id()}));
    // A target's identifier joins the project's path and the target's own id with "#", so equal
    // ids in two projects stay distinct. The table's "/elsewhere#T9" has the same form.
    EXPECT_TRUE(app.id().endsWith(QStringLiteral("/Shop.xcodeproj#T1")));
}

TEST(LaunchBarTexts, Table)
{
    EXPECT_TRUE(LaunchBar::isLaunchable(mac));
    EXPECT_TRUE(LaunchBar::isLaunchable(phone));
    // Between them these cover the ways to fail: the virtual phone is not physical, the
    // placeholder has no device, the watch has another platform, and the locked phone passes all
    // of that but carries a reason.
    for (const AppDestination &other : {simulator, virtualPhone, placeholder, watch, locked}) EXPECT_FALSE(LaunchBar::isLaunchable(other)) << other.name.toStdString();

    struct Refresh {
        bool scheme, loading, refreshing, enabled;
    };
    // The first row meets all three conditions; each later row breaks exactly one of them: no
    // scheme, project loading, devices refreshing.
    for (const Refresh c : {Refresh{true, false, false, true}, Refresh{false, false, false, false}, Refresh{true, true, false, false},
                            Refresh{true, false, true, false}})
        EXPECT_EQ(LaunchBar::canRefreshDevices(c.scheme, c.loading, c.refreshing), c.enabled);

    // There are two wordings for the same absence: the selector's value states it ("No target"),
    // while the visible face asks for a choice ("Choose a target"). With a target set both give
    // its name.
    AppTarget target;
    target.name = QStringLiteral("Shop");
    EXPECT_EQ(LaunchBar::targetValue(target), QStringLiteral("Shop"));
    EXPECT_EQ(LaunchBar::targetValue(std::nullopt), QStringLiteral("No target"));
    EXPECT_EQ(LaunchBar::targetFaceValue(target), QStringLiteral("Shop"));
    EXPECT_EQ(LaunchBar::targetFaceValue(std::nullopt), QStringLiteral("Choose a target"));
    EXPECT_EQ(LaunchBar::deviceValue(simulator), QStringLiteral("iPhone 15"));
    EXPECT_EQ(LaunchBar::deviceValue(std::nullopt), QStringLiteral("No device"));
    EXPECT_EQ(LaunchBar::deviceFaceValue(phone), QStringLiteral("Test Phone"));
    EXPECT_EQ(LaunchBar::deviceFaceValue(std::nullopt), QStringLiteral("Choose a device"));

    struct Symbol {
        std::optional<AppDestination> destination;
        const char *symbol;
    };
    // The symbol is taken from the device, not from the destination's own platform: once the
    // device is removed, a destination that still says macOS falls back to "rectangle.portrait".
    AppDestination macWithoutDevice = mac;
    macWithoutDevice.device.reset();
    for (const Symbol &c : {Symbol{mac, "laptopcomputer"}, Symbol{phone, "rectangle.portrait"}, Symbol{simulator, "rectangle.portrait"},
                            Symbol{macWithoutDevice, "rectangle.portrait"}, Symbol{std::nullopt, "rectangle.portrait"}})
        EXPECT_EQ(LaunchBar::deviceSymbol(c.destination), QLatin1String(c.symbol));

    // For a configuration the empty string means none chosen, where targets, devices and schemes
    // use an absent optional.
    EXPECT_EQ(LaunchBar::configurationText(QString()), QStringLiteral("Choose configuration"));
    EXPECT_EQ(LaunchBar::configurationText(QStringLiteral("Release")), QStringLiteral("Release"));
    AppScheme scheme;
    scheme.name = QStringLiteral("Shop (Staging)");
    EXPECT_EQ(LaunchBar::schemeText(scheme), QStringLiteral("Shop (Staging)"));
    EXPECT_EQ(LaunchBar::schemeText(std::nullopt), QStringLiteral("No scheme"));

    struct Line {
        std::optional<QString> readiness;
        bool refreshing;
        std::optional<QString> line;
    };
    const QString reading = QStringLiteral("Reading project…");
    // A readiness reason wins over the refresh message, whether or not devices are refreshing. The
    // refresh message fills the line when there is no reason, and with neither there is no line at
    // all.
    for (const Line &c : {Line{reading, true, reading}, Line{reading, false, reading}, Line{std::nullopt, true, QStringLiteral("Refreshing devices")},
                          Line{std::nullopt, false, std::nullopt}})
        EXPECT_EQ(LaunchBar::readinessLine(c.readiness, c.refreshing), c.line);

    EXPECT_EQ(LaunchBar::buildRunTitle(false), QStringLiteral("Build & Run"));
    EXPECT_EQ(LaunchBar::buildRunTitle(true), QStringLiteral("Starting…"));
    // The reason the button is off replaces the usual tool tip, so a disabled button explains
    // itself.
    EXPECT_EQ(LaunchBar::buildRunToolTip(reading), reading);
    EXPECT_EQ(LaunchBar::buildRunToolTip(std::nullopt), QStringLiteral("Build and run the selected target on the selected device"));
    EXPECT_EQ(LaunchBar::buildRunShortcut(), QStringLiteral("Ctrl+R"));
}

TEST(RunOptionsRows, Table)
{
    AppScheme first, second;
    first.id = QStringLiteral("s1");
    first.name = QStringLiteral("Shop");
    second.id = QStringLiteral("s2");
    second.name = QStringLiteral("Shop (Staging)");
    // An unsupported scheme is still listed, and without a suffix: its row below is the plain name
    // and identifier.
    second.unsupportedReasons = {QStringLiteral("The scheme runs no target.")};
    using Scheme = RunOptions::SchemeRow;
    // The prompt row carries no identifier and is present even with no schemes. The schemes after
    // it keep the order they were passed in, here s2 before s1.
    EXPECT_EQ(RunOptions::schemeRows({}), QList<Scheme>({{QStringLiteral("Select scheme"), std::nullopt}}));
    EXPECT_EQ(RunOptions::schemeRows({second, first}),
              QList<Scheme>({{QStringLiteral("Select scheme"), std::nullopt}, {QStringLiteral("Shop (Staging)"), QStringLiteral("s2")},
                             {QStringLiteral("Shop"), QStringLiteral("s1")}}));

    AppTarget target;
    // Release stands before Debug, against alphabetical order, so that any sorting of the rows
    // would show.
    target.configurations = {QStringLiteral("Release"), QStringLiteral("Debug")};
    AppTarget bare;
    using Row = RunOptions::ConfigurationRow;
    // The prompt's value is the empty string, the same value the model holds while no
    // configuration is chosen.
    const Row none{QStringLiteral("Select configuration"), QString()};
    const Row release{QStringLiteral("Release"), QStringLiteral("Release")};
    const Row debug{QStringLiteral("Debug"), QStringLiteral("Debug")};
    struct Case {
        const char *name;
        std::optional<AppTarget> target;
        QString configuration;
        QList<Row> rows;
    };
    // The prompt is listed while the configuration is empty and goes once one is chosen: with
    // "Debug" the rows are Release and Debug alone. A chosen name the target does not offer is not
    // added, so the target without configurations then gives an empty list.
    const Case cases[] = {
        {"no target", std::nullopt, QString(), {none}},
        {"none chosen, project order", target, QString(), {none, release, debug}},
        {"chosen", target, QStringLiteral("Debug"), {release, debug}},
        {"a target without configurations", bare, QString(), {none}},
        {"a target without configurations, one chosen", bare, QStringLiteral("Debug"), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RunOptions::configurationRows(c.target, c.configuration), c.rows);
    }
}

// The bar on the inspected Sample, in a window of its own.
class LaunchBarTest : public window_fixture::WindowTest {
protected:
    void openSample()
    {
        openModel({sampleCopy(QStringLiteral("a"))});
        // That the loading flags are down does not itself show that discovery gave a result, so a
        // selected destination is required as well. A failure here leaves this helper but not the
        // calling test.
        ASSERT_TRUE(spinUntil([&] { return settled() && model->selectedDestination(); }));
    }
    // Nothing is being read or discovered at this moment. It says nothing about whether the last
    // reading succeeded.
    bool settled() const { return !model->loadingProject() && !model->loadingDevices() && !model->refreshingDevices(); }

    // Needs an opened model. The default position leaves space on the screen above the bar,
    // because the options popover opens upwards from its button.
    LaunchBar &showBar(QPoint at = QPoint(60, 360))
    {
        m_bar = new LaunchBar(*model);
        m_page = showOnPage(m_bar, QSize(760, 180));
        m_page->move(at);
        // Lets the showing, moving and layout take effect before a caller measures the bar or
        // clicks on it.
        QCoreApplication::processEvents();
        return *m_bar;
    }

    // Opens the selector's menu with a click and answers its rows.
    QMenu *openMenu(OvMenuSelector *selector)
    {
        Pointer pointer(selector);
        pointer.press(selector, QPoint(30, 30));
        // A press that closes a popup reaches the widget under it on the next turn of the event loop.
        QCoreApplication::processEvents();
        pointer.release(selector, QPoint(30, 30));
        QMenu *menu = nullptr;
        // The selector may still have menus from earlier openings among its children, so the
        // visible one is taken rather than the first found.
        for (QMenu *candidate : selector->findChildren<QMenu *>())
            if (candidate->isVisible()) menu = candidate;
        // Records the failure and still returns null, so callers assert on the result before they
        // use it.
        EXPECT_NE(menu, nullptr);
        return menu;
    }
    // Chooses the row titled `title` of the selector's menu with the pointer.
    void choose(OvMenuSelector *selector, const QString &title)
    {
        QMenu *menu = openMenu(selector);
        ASSERT_NE(menu, nullptr);
        QAction *row = nullptr;
        // The text is compared as the action holds it. A check mark is not part of it, so "My Mac"
        // matches whether or not it is selected, but a title with an ampersand would have to be
        // passed with "&&".
        for (QAction *action : menu->actions())
            if (action->text() == title) row = action;
        ASSERT_NE(row, nullptr) << title.toStdString();
        // The row's geometry is in the menu's own coordinates, so the point can be used on the
        // menu without mapping.
        const QPoint at = menu->actionGeometry(row).center();
        Pointer inMenu(menu);
        // The pointer moves onto the row first, so that the menu has made it current before the
        // press arrives.
        inMenu.moveTo(menu, at);
        inMenu.press(menu, at);
        inMenu.release(menu, at);
        QCoreApplication::processEvents();
    }
    void click(QWidget *widget)
    {
        Pointer pointer(widget);
        const QPoint at(widget->width() / 2, widget->height() / 2);
        pointer.moveTo(widget, at);
        pointer.press(widget, at);
        // The turn between press and release matters when the press closes a popup first, as it
        // does on the second click on the options button.
        QCoreApplication::processEvents();
        pointer.release(widget, at);
        // Because events are handled here, something the click started may already be over on
        // return. Tests that need a passing state connect to the model's signal before they click.
        QCoreApplication::processEvents();
    }

    void TearDown() override
    {
        // The bar follows the model, so the page that shows it goes first, before the base class
        // winds down the rest of the fixture.
        m_page.reset();
        window_fixture::WindowTest::TearDown();
    }

    // Set by showBar and never deleted through this pointer; the page below is what TearDown
    // destroys.
    LaunchBar *m_bar = nullptr;
    std::unique_ptr<QWidget> m_page;
};

TEST_F(LaunchBarTest, TheDeviceMenuListsLaunchableDevicesFirstAndFollowsTheModel)
{
    openSample();
    LaunchBar &bar = showBar();
    OvMenuSelector *devices = bar.findChild<OvMenuSelector *>(QStringLiteral("device-picker"));
    // Looking the selector up by object name and comparing it with the accessor pins the name as
    // well as the widget.
    ASSERT_EQ(devices, bar.deviceSelector());
    EXPECT_EQ(devices->toolTip(), QStringLiteral("Choose device"));
    EXPECT_EQ(devices->accessibleName(), QStringLiteral("Device"));
    EXPECT_EQ(bar.findChild<OvMenuSelector *>(QStringLiteral("target-picker"))->toolTip(), QStringLiteral("Choose target"));

    // The Sample's discovery: My Mac and a phone can launch; the placeholder and the simulator cannot.
    const QString selected = model->selectedDestination()->name;
    QMenu *menu = openMenu(devices);
    ASSERT_NE(menu, nullptr);
    // The expected rows come from the model's own list in two passes, launchable first and the
    // rest second, so the test does not fix the order in which the sample's devices are
    // discovered.
    QStringList expected{QStringLiteral("Choose device")};
    for (const AppDestination &each : model->destinations())
        if (LaunchBar::isLaunchable(each)) expected << each.name;
    // Index 0 is "Choose device", so index 1 is the first launchable destination. A later step
    // chooses this row by its name.
    ASSERT_EQ(expected.value(1), QStringLiteral("My Mac"));
    expected << QStringLiteral("---");
    for (const AppDestination &each : model->destinations())
        if (!LaunchBar::isLaunchable(each)) expected << each.name + QStringLiteral(" — unavailable");
    expected << QStringLiteral("---") << QStringLiteral("Refresh Devices");
    // The mark is added once the list is complete and by exact name, so "My Mac" becomes "* My
    // Mac". Unavailable rows have a suffix and cannot match, which suits a selection that is
    // launchable at this point.
    for (QString &row : expected)
        if (row == selected) row = QStringLiteral("* ") + row;
    EXPECT_EQ(rowsOf(*menu), expected);
    EXPECT_TRUE(expected.contains(QStringLiteral("iPhone 15 — unavailable")));
    // An open menu would take the next click, so it is closed before the following step.
    menu->close();
    EXPECT_EQ(bar.deviceFace()->value(), selected);
    EXPECT_EQ(devices->value(), selected);

    // "Choose device" leaves none selected: the face, the value and the button say so.
    choose(devices, QStringLiteral("Choose device"));
    EXPECT_EQ(model->selectedDestinationID(), std::nullopt);
    EXPECT_EQ(bar.deviceFace()->value(), QStringLiteral("Choose a device"));
    EXPECT_EQ(bar.deviceFace()->symbol(), QStringLiteral("rectangle.portrait"));
    EXPECT_EQ(devices->value(), QStringLiteral("No device"));
    EXPECT_FALSE(bar.buildRunButton()->isEnabled());
    EXPECT_EQ(bar.buildRunButton()->toolTip(), QStringLiteral("Select a compatible device."));
    EXPECT_EQ(bar.readinessLabel()->text(), QStringLiteral("Select a compatible device."));
    EXPECT_EQ(bar.readinessLabel()->toolTip(), QStringLiteral("Select a compatible device."));

    // An unavailable one can be chosen; the button stays off and says why.
    choose(devices, QStringLiteral("iPhone 15 — unavailable"));
    // The selection is optional and the next line dereferences it, so the test stops here if the
    // choice did not reach the model.
    ASSERT_TRUE(model->selectedDestination());
    EXPECT_EQ(model->selectedDestination()->name, QStringLiteral("iPhone 15"));
    EXPECT_FALSE(bar.buildRunButton()->isEnabled());
    EXPECT_EQ(bar.buildRunButton()->toolTip(), QStringLiteral("Simulator runtimes are not installed"));

    choose(devices, QStringLiteral("My Mac"));
    EXPECT_EQ(bar.deviceFace()->value(), QStringLiteral("My Mac"));
    EXPECT_EQ(bar.deviceFace()->symbol(), QStringLiteral("laptopcomputer"));
    EXPECT_TRUE(bar.buildRunButton()->isEnabled());
    EXPECT_EQ(bar.buildRunButton()->toolTip(), QStringLiteral("Build and run the selected target on the selected device"));
    // Asks whether the label is shown relative to the bar, whatever the state of the window. With
    // no reason and no refresh the label is hidden rather than left empty.
    EXPECT_FALSE(bar.readinessLabel()->isVisibleTo(&bar));

    // "Refresh Devices" empties the list until discovery answers; meanwhile it cannot be chosen again
    // and the face shows its progress mark.
    choose(devices, QStringLiteral("Refresh Devices"));
    // Either flag will do: the test does not fix which of the two the model raises for this
    // refresh.
    EXPECT_TRUE(model->loadingDevices() || model->refreshingDevices());
    EXPECT_TRUE(bar.deviceFace()->progress()->isVisibleTo(bar.deviceFace()));
    menu = openMenu(devices);
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(rowsOf(*menu).contains(QStringLiteral("Refresh Devices (off)")));
    menu->close();
    // The list is empty while discovery runs, so the wait asks for destinations as well as for the
    // flags to be down.
    ASSERT_TRUE(spinUntil([&] { return settled() && !model->destinations().isEmpty(); }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(bar.deviceFace()->progress()->isVisibleTo(bar.deviceFace()));
    menu = openMenu(devices);
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(rowsOf(*menu).contains(QStringLiteral("Refresh Devices")));
    menu->close();
}

TEST_F(LaunchBarTest, BuildAndRunStartsARunAndShowsItStarting)
{
    openSample();
    ASSERT_TRUE(spinUntil([&] { return model->canBuildAndRun(); }));
    LaunchBar &bar = showBar();
    LaunchBarButton *button = bar.findChild<LaunchBarButton *>(QStringLiteral("build-run-button"));
    ASSERT_EQ(button, bar.buildRunButton());
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(bar.buildRunTitleLabel()->text(), QStringLiteral("Build & Run"));
    EXPECT_EQ(bar.buildRunKeycap()->text(), QStringLiteral("Ctrl+R"));
    EXPECT_FALSE(bar.buildRunProgress()->isVisibleTo(button));
    EXPECT_EQ(button->toolTip(), QStringLiteral("Build and run the selected target on the selected device"));
    EXPECT_EQ(model->activeSessionID(), std::nullopt);
    // The label's texts take the button's own foreground, enabled or not.
    const auto drawnIn = [&](QWidget *part) { return part->palette().color(part->foregroundRole()); };
    EXPECT_EQ(drawnIn(bar.buildRunTitleLabel()), OvTheme::current().onAccent());
    EXPECT_EQ(drawnIn(bar.buildRunKeycap()), OvTheme::current().onAccent());

    // The click starts the run: while it starts, the button reads "Starting…", spins and is off. What it
    // shows is read when the model says it is starting (the bar has redrawn by then), since the start may
    // already be over when the click's own events have been handled.
    struct Shown {
        // Makes the first sighting final, so a later signal cannot overwrite what was read.
        bool seen = false;
        QString title, name;
        bool progress = false, enabled = true;
        QColor colour, foreground;
    } shown;
    // Connected after the bar was built. Qt runs directly connected slots in the order of
    // connection, so the bar's own reaction to the signal comes before this reading.
    const QMetaObject::Connection watch = QObject::connect(model.get(), &OrvaneAppModel::startingRunChanged, &bar, [&] {
        // The signal is also sent when the start is over; that call finds startingRun() false and
        // is skipped.
        if (!model->startingRun() || shown.seen) return;
        shown = {true, bar.buildRunTitleLabel()->text(), button->accessibleName(), bar.buildRunProgress()->isVisibleTo(button),
                 button->isEnabled(), drawnIn(bar.buildRunTitleLabel()), button->currentLook().foreground};
        // A second click while it starts starts nothing more.
        QTest::mouseClick(button, Qt::LeftButton);
    });
    click(button);
    ASSERT_TRUE(spinUntil([&] { return shown.seen; }));
    // The lambda refers to locals of this test, while the bar lives on until TearDown, so the
    // connection has to end here.
    QObject::disconnect(watch);
    EXPECT_EQ(shown.title, QStringLiteral("Starting…"));
    EXPECT_EQ(shown.name, QStringLiteral("Starting…"));
    EXPECT_TRUE(shown.progress);
    EXPECT_FALSE(shown.enabled);
    // Two checks in one: the label follows the button's current look, and while the button is off
    // that look is the theme's secondary colour instead of the one used on the accent.
    EXPECT_EQ(shown.colour, shown.foreground);
    EXPECT_EQ(shown.colour, OvTheme::current().secondary());

    // A finished state ends the wait too, so a run that fails at once is reported by the next line
    // with its message instead of by a timeout.
    ASSERT_TRUE(spinUntil([&] { return model->activeState() == AppRunState::running || isFinished(model->activeState()); }));
    ASSERT_EQ(model->activeState(), AppRunState::running) << model->runMessage().value_or(QString()).toStdString();
    ASSERT_TRUE(model->activeSessionID());
    EXPECT_EQ(model->runStatuses().size(), 1) << "one run, however often the button was clicked";
    // Running and no longer starting are separate facts in the model, so the second gets its own
    // wait before the button is read.
    ASSERT_TRUE(spinUntil([&] { return !model->startingRun(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(bar.buildRunTitleLabel()->text(), QStringLiteral("Build & Run"));
    EXPECT_FALSE(bar.buildRunProgress()->isVisibleTo(button));
    // Compared with the model's answer, not with a fixed value: whether another run may start now
    // is the model's decision, and the button has to agree with it.
    EXPECT_EQ(button->isEnabled(), model->canBuildAndRun());

    model->stopRun();
    ASSERT_TRUE(spinUntil([&] { return isFinished(model->activeState()); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(button->isEnabled(), model->canBuildAndRun());
}

TEST_F(LaunchBarTest, RunOptionsOpenAboveTheButtonAndWriteThroughTheModel)
{
    openSample();
    LaunchBar &bar = showBar();
    // Kept for later: the target is cleared further down, and choosing it again has to bring this
    // same scheme back.
    const std::optional<QString> sampleScheme = model->selectedSchemeID();
    const std::optional<QString> sampleTarget = model->selectedTargetID();
    ASSERT_TRUE(sampleScheme && sampleTarget);
    ASSERT_EQ(model->configuration(), QStringLiteral("Debug"));
    EXPECT_EQ(bar.configurationLabel()->text(), QStringLiteral("Debug"));
    EXPECT_EQ(bar.schemeLabel()->text(), QStringLiteral("Sample"));

    LaunchBarButton *optionsButton = bar.findChild<LaunchBarButton *>(QStringLiteral("run-options-button"));
    ASSERT_EQ(optionsButton, bar.runOptionsButton());
    click(optionsButton);
    ASSERT_TRUE(bar.optionsOpen());
    QWidget *popover = bar.optionsPopover();
    ASSERT_NE(popover, nullptr);
    EXPECT_TRUE(popover->isVisible());
    // Being the active popup is what lets the popover notice a press outside it and close.
    EXPECT_EQ(QApplication::activePopupWidget(), popover);
    RunOptions *options = bar.runOptions();
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->width(), 350);
    // Above the button, centred on it.
    const QRect button(optionsButton->mapToGlobal(QPoint(0, 0)), optionsButton->size());
    // QRect::bottom() is the last row inside the rectangle, top + height - 1. With the button's
    // top at 400 the popover has to end at 399, touching the button without covering it.
    EXPECT_EQ(popover->geometry().bottom() + 1, button.top());
    // Centres are whole pixels, so an odd and an even width can round apart by one.
    EXPECT_LE(std::abs(popover->geometry().center().x() - button.center().x()), 1);

    auto *schemes = options->findChild<QComboBox *>(QStringLiteral("scheme-picker"));
    auto *configurations = options->findChild<QComboBox *>(QStringLiteral("configuration-picker"));
    ASSERT_TRUE(schemes && configurations);
    const auto itemsOf = [](QComboBox *box) {
        QStringList items;
        for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
        return items;
    };
    EXPECT_EQ(itemsOf(schemes), QStringList({QStringLiteral("Select scheme"), QStringLiteral("Sample"), QStringLiteral("Sample Until Stopped")}));
    EXPECT_EQ(schemes->currentText(), QStringLiteral("Sample"));
    // No "Select configuration" row here, since Debug is already chosen; the scheme picker keeps
    // its prompt even with a scheme selected.
    EXPECT_EQ(itemsOf(configurations), QStringList({QStringLiteral("Debug"), QStringLiteral("Release")}));
    EXPECT_EQ(configurations->currentText(), QStringLiteral("Debug"));
    // Names and messages are shown as written, never as markup.
    for (QWidget *root : {static_cast<QWidget *>(&bar), popover})
        for (const QLabel *label : root->findChildren<QLabel *>()) EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();

    // A key on the picker chooses through the model; the bar follows.
    configurations->setFocus();
    // Debug is row 0 and Release row 1, so one step down chooses Release.
    QTest::keyClick(configurations, Qt::Key_Down);
    EXPECT_EQ(model->configuration(), QStringLiteral("Release"));
    EXPECT_EQ(bar.configurationLabel()->text(), QStringLiteral("Release"));
    // Lets any discovery set off by the change finish before the next change is made.
    ASSERT_TRUE(spinUntil([&] { return settled(); }));

    // Refills follow the model and never write back: a change made elsewhere stays as made.
    model->selectConfiguration(QStringLiteral("Debug"));
    // Read directly after the call, with no turn of the event loop between: the picker has to
    // follow the model's change at once.
    EXPECT_EQ(configurations->currentText(), QStringLiteral("Debug"));
    EXPECT_EQ(model->configuration(), QStringLiteral("Debug"));
    ASSERT_TRUE(spinUntil([&] { return settled(); }));

    // A press elsewhere closes the popover, and is passed on to what lies under it (where the window
    // system lets a popup grab the pointer; the offscreen one does not).
    const auto pressBelowTheBar = [&] {
        // The popover lies over the selectors: press on the page below the bar.
        const QPoint below(5, m_page->height() - 5);
        // A press inside the popover would not close it, so the point is checked first. The
        // popover's geometry is in screen coordinates, hence the mapping. A failed assertion
        // leaves the lambda alone, not the test.
        ASSERT_FALSE(bar.optionsPopover()->geometry().contains(m_page->mapToGlobal(below)));
        Pointer pointer(m_page.get());
        pointer.press(m_page.get(), below);
        QCoreApplication::processEvents();
        pointer.release(m_page.get(), below);
    };
    // Installed before the press, because the closing can be observed just once.
    auto closing = std::make_unique<PopupClosing>(bar.optionsPopover());
    pressBelowTheBar();
    EXPECT_FALSE(bar.optionsOpen());
    EXPECT_TRUE(closing->closed);
    EXPECT_TRUE(closing->replays);

    // Clearing the target clears what depends on it: the configuration becomes empty and the
    // scheme goes too, and the bar's texts change to their prompts.
    choose(bar.targetSelector(), QStringLiteral("Choose target"));
    EXPECT_EQ(model->selectedTargetID(), std::nullopt);
    EXPECT_EQ(model->configuration(), QString());
    EXPECT_EQ(bar.configurationLabel()->text(), QStringLiteral("Choose configuration"));
    EXPECT_EQ(bar.schemeLabel()->text(), QStringLiteral("No scheme"));
    EXPECT_EQ(bar.targetFace()->value(), QStringLiteral("Choose a target"));
    EXPECT_EQ(bar.targetSelector()->value(), QStringLiteral("No target"));
    EXPECT_EQ(bar.readinessLabel()->text(), QStringLiteral("Select a target."));
    EXPECT_EQ(bar.buildRunButton()->toolTip(), QStringLiteral("Select a target."));
    click(optionsButton);
    ASSERT_TRUE(bar.optionsOpen());
    // The popover was closed and opened again, so it has new contents. The earlier picker pointers
    // belong to the closed one and must not be used.
    schemes = bar.runOptions()->findChild<QComboBox *>(QStringLiteral("scheme-picker"));
    configurations = bar.runOptions()->findChild<QComboBox *>(QStringLiteral("configuration-picker"));
    EXPECT_EQ(itemsOf(schemes), QStringList({QStringLiteral("Select scheme")}));
    EXPECT_EQ(schemes->currentText(), QStringLiteral("Select scheme"));
    EXPECT_EQ(itemsOf(configurations), QStringList({QStringLiteral("Select configuration")}));

    // The target chosen elsewhere (as the menu or a host would) refills both pickers from the model;
    // a refill that wrote back would choose "Select scheme" or the first configuration.
    QSignalSpy schemeChanges(model.get(), &OrvaneAppModel::selectedSchemeIDChanged);
    // Both spies are in place before the target is chosen. One signal each means the model's own
    // change and nothing more; a picker that wrote back during its refill would add another or
    // leave a different value.
    QSignalSpy configurationChanges(model.get(), &OrvaneAppModel::configurationChanged);
    model->selectTarget(sampleTarget);
    EXPECT_EQ(model->selectedSchemeID(), sampleScheme);
    EXPECT_EQ(model->configuration(), QStringLiteral("Debug"));
    EXPECT_EQ(schemeChanges.count(), 1);
    EXPECT_EQ(configurationChanges.count(), 1);
    EXPECT_EQ(itemsOf(schemes), QStringList({QStringLiteral("Select scheme"), QStringLiteral("Sample"), QStringLiteral("Sample Until Stopped")}));
    EXPECT_EQ(schemes->currentText(), QStringLiteral("Sample"));
    EXPECT_EQ(itemsOf(configurations), QStringList({QStringLiteral("Debug"), QStringLiteral("Release")}));
    EXPECT_EQ(configurations->currentText(), QStringLiteral("Debug"));
    ASSERT_TRUE(spinUntil([&] { return settled(); }));
    // Taken after the model has settled, so the comparisons below count just the changes made from
    // here on.
    const qsizetype changesBefore = schemeChanges.count();

    // "Select scheme" says what to choose and cannot be chosen itself: the key above "Sample" stays on it.
    const auto choosable = [](QComboBox *box, int row) {
        // A combo box keeps its rows in an item model, and a row without the enabled flag is shown
        // but passed over by keys and clicks.
        return bool(box->model()->flags(box->model()->index(row, 0)) & Qt::ItemIsEnabled);
    };
    EXPECT_FALSE(choosable(schemes, 0));
    EXPECT_TRUE(choosable(schemes, 1));
    schemes->setFocus();
    // "Sample" is row 1 and the sole row above it is disabled, so the key has nowhere to go and no
    // change may be signalled.
    QTest::keyClick(schemes, Qt::Key_Up);
    EXPECT_EQ(model->selectedSchemeID(), sampleScheme);
    EXPECT_EQ(schemeChanges.count(), changesBefore);
    EXPECT_EQ(schemes->currentText(), QStringLiteral("Sample"));
    // Without a scheme (as the model may leave it) the picker shows it, and no devices refresh.
    model->selectScheme(std::nullopt);
    EXPECT_EQ(model->selectedSchemeID(), std::nullopt);
    EXPECT_EQ(schemeChanges.count(), changesBefore + 1);
    // Code can still make a disabled row current; what the flag blocks is the user's own choice.
    EXPECT_EQ(schemes->currentText(), QStringLiteral("Select scheme"));
    EXPECT_EQ(bar.schemeLabel()->text(), QStringLiteral("No scheme"));
    // The popover lies over the selectors, so it has to be closed before the device menu can be
    // opened.
    pressBelowTheBar();
    EXPECT_FALSE(bar.optionsOpen());
    QMenu *menu = openMenu(bar.deviceSelector());
    ASSERT_NE(menu, nullptr);
    // The last two rows are enough: the separator and the refresh row, which is off because
    // refreshing needs a scheme.
    EXPECT_EQ(rowsOf(*menu).mid(rowsOf(*menu).size() - 2),
              QStringList({QStringLiteral("---"), QStringLiteral("Refresh Devices (off)")}));
    menu->close();

    // The button toggles the popover: a second click on it closes it and is not passed on, so it stays
    // closed.
    click(optionsButton);
    ASSERT_TRUE(bar.optionsOpen());
    schemes = bar.runOptions()->findChild<QComboBox *>(QStringLiteral("scheme-picker"));
    schemes->setFocus();
    // From the prompt in row 0 the key goes to row 1, "Sample", which brings back the scheme the
    // test started with.
    QTest::keyClick(schemes, Qt::Key_Down);
    EXPECT_EQ(model->selectedSchemeID(), sampleScheme);
    // A watcher records one closing of one popup, so the new popover gets its own and the earlier
    // watcher is destroyed.
    closing = std::make_unique<PopupClosing>(bar.optionsPopover());
    click(optionsButton);
    EXPECT_FALSE(bar.optionsOpen());
    EXPECT_TRUE(closing->closed);
    // If the closing press were passed on, the button would receive it as a fresh click and open
    // the popover again.
    EXPECT_FALSE(closing->replays);
    // Deferred deletion is not carried out by an ordinary turn of event processing here, so it is
    // sent explicitly. After that the bar must no longer hand out the closed popover.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(bar.optionsPopover(), nullptr);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);

    // Hiding the bar (no project selected) closes its options.
    click(optionsButton);
    ASSERT_TRUE(bar.optionsOpen());
    bar.hide();
    // Checked without processing events, so hiding the bar has to close the popover at once.
    EXPECT_FALSE(bar.optionsOpen());
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

TEST_F(LaunchBarTest, RefreshProjectRereadsTheProjectAndNoticesShowFailuresAsPlainText)
{
    openSample();
    LaunchBar &bar = showBar();
    // A notice exists only while there is an issue to show; with none the accessor gives null
    // rather than a hidden widget.
    EXPECT_EQ(bar.discoveryNotice(), nullptr);
    EXPECT_EQ(bar.destinationNotice(), nullptr);

    // Tags and an ampersand, so that any treatment as rich text would change what is shown.
    const QString failure = QStringLiteral("<b>no destinations</b> & <img src=x>");
    // Makes the destination query fail with an exit status and an error text. It has to be set
    // before the refresh that runs into it.
    m_developer.setScenario({{"xcodebuild -showdestinations", {{"exitStatus", 70}, {"stderr", ("xcodebuild: error: " + failure + "\n").toStdString()}}}});
    choose(bar.deviceSelector(), QStringLiteral("Refresh Devices"));
    ASSERT_TRUE(spinUntil([&] { return model->destinationIssue().has_value(); }));
    QCoreApplication::processEvents();
    OvNotice *notice = bar.destinationNotice();
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->text(), *model->destinationIssue());
    // The message is a fixed prefix with the exit status, followed by the error output unchanged,
    // its final line break included.
    EXPECT_EQ(notice->text(), QStringLiteral("Cannot read destinations: xcodebuild exited with status 70: xcodebuild: error: ") + failure + QLatin1Char('\n'));
    EXPECT_EQ(notice->textLabel()->textFormat(), Qt::PlainText);
    // The notice is neutral, neither fault nor success, and has no buttons, so the user cannot
    // dismiss it; it goes when the issue does.
    EXPECT_FALSE(notice->fault());
    EXPECT_FALSE(notice->success());
    EXPECT_EQ(notice->actionButton(), nullptr);
    EXPECT_EQ(notice->dismissButton(), nullptr);
    EXPECT_TRUE(notice->isVisibleTo(&bar));

    // "Refresh Project" reads the project again; the new discovery clears the issue and its notice.
    m_developer.setScenario(nlohmann::json::object());
    click(bar.runOptionsButton());
    ASSERT_TRUE(bar.optionsOpen());
    OvButton *refresh = bar.runOptions()->refreshProjectButton();
    EXPECT_TRUE(refresh->isEnabled());
    // Seen as the reading begins: the stand-in may have answered before the click's events are all in.
    bool read = false;
    bool enabledWhileRead = false;
    // No context object limits this connection, and the lambda refers to locals, so it is
    // disconnected explicitly right after the click.
    const QMetaObject::Connection reading = QObject::connect(&*model, &OrvaneAppModel::loadingProjectChanged, [&] {
        // The signal comes at the end of the reading too; only its beginning is of interest here.
        if (!model->loadingProject()) return;
        read = true;
        enabledWhileRead = refresh->isEnabled();
    });
    click(refresh);
    QObject::disconnect(reading);
    // Checked without spinning: the reading must have begun during the click or the events handled
    // with it.
    EXPECT_TRUE(read);
    EXPECT_TRUE(enabledWhileRead) << "enabled also while the project is read";
    // Waits for the whole result, issue gone and destinations back, since the flags could be down
    // after another failed discovery.
    ASSERT_TRUE(spinUntil([&] { return settled() && !model->destinationIssue() && !model->destinations().isEmpty(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(bar.destinationNotice(), nullptr);
    // The test does not require the refresh to close or keep the popover; if it is still open it
    // is closed here, so no popup is left when the page goes.
    if (bar.optionsOpen()) bar.setOptionsOpen(false);
}

} // namespace launch_bar_test
