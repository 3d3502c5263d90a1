// The values the remote settings show of the account's devices: row titles, details and connect rules,
// the list state's texts and badge, and the notice of a failed peer list.
#include "OrvanePresentation/Remote/RemoteAdmission.h"
#include "OrvanePresentation/Remote/RemoteMacList.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace orvane;
using List = RemoteMacListState::Case;

namespace {

// Builds a row in which only the application and the own-device flag vary. The fields are filled
// by position, so their order must match the struct; tests that need another model or version
// overwrite it afterwards.
RemoteMacRow macRow(const QString &appID, bool isSelf)
{
    return RemoteMacRow{QStringLiteral("dev-1"), QStringLiteral("node-1"), QStringLiteral("Studio"), QStringLiteral("Mac14,13"),
                        QStringLiteral("15.2"), QStringLiteral("2.4"), true, isSelf, appID};
}

TEST(RemoteMacRow, OnlyAnotherMacOfThisApplicationCanBeConnectedTo)
{
    struct Case {
        const char *appID;
        bool isSelf;
        bool canConnect;
        bool isPad;
    };
    // Connecting needs both the exact Mac application identifier and a device other than this one.
    // isPad looks at the identifier alone, so it is true for an iPad row even when that row is
    // marked as this device.
    for (const Case c : {Case{"orvane-mac", false, true, false}, Case{"orvane-mac", true, false, false}, Case{"orvane-ipad", false, false, true},
                         Case{"orvane-ipad", true, false, true}, Case{"Orvane-Mac", false, false, false}, Case{"", false, false, false}}) {
        const RemoteMacRow row = macRow(QString::fromLatin1(c.appID), c.isSelf);
        EXPECT_EQ(row.canConnect(), c.canConnect) << c.appID << " self=" << c.isSelf;
        EXPECT_EQ(row.isPad(), c.isPad) << c.appID;
    }
    // The applications whose peers become rows at all.
    for (const char *app : {"orvane-mac", "orvane-ipad"}) EXPECT_TRUE(RemoteControl::isControlApp(QString::fromLatin1(app))) << app;
    // The comparison is exact: another application, other letter case, a trailing space and empty
    // text are all refused.
    for (const char *app : {"tavrin-mac", "Orvane-Mac", "orvane-mac ", ""}) EXPECT_FALSE(RemoteControl::isControlApp(QString::fromLatin1(app))) << app;
}

TEST(RemoteMacRow, DetailReadsAsWordsAndJoinsTheNonEmptyPartsWithAMiddleDot)
{
    struct Case {
        const char *model;
        const char *osVersion;
        const char *appVersion;
        const char *detail;
    };
    // A version that starts with a digit gets a word in front, so "15.2" reads "System 15.2" and
    // "2.4" reads "Orvane 2.4". Text such as "Linux 6.8" or "beta" stays as it is. An empty part
    // takes its separator with it, and three empty parts give an empty detail.
    for (const Case c : {Case{"Mac14,13", "15.2", "2.4", "Mac14,13 \u00B7 System 15.2 \u00B7 Orvane 2.4"},
                         Case{"", "15.2", "2.4", "System 15.2 \u00B7 Orvane 2.4"}, Case{"Mac14,13", "", "2.4", "Mac14,13 \u00B7 Orvane 2.4"},
                         Case{"Mac14,13", "", "", "Mac14,13"}, Case{"", "", "", ""},
                         Case{"stand-in", "6", "1", "stand-in \u00B7 System 6 \u00B7 Orvane 1"},
                         Case{"ThinkPad X1", "Linux 6.8", "1.0", "ThinkPad X1 \u00B7 Linux 6.8 \u00B7 Orvane 1.0"},
                         Case{"Mac15,3", "macOS 15.4", "beta", "Mac15,3 \u00B7 macOS 15.4 \u00B7 beta"}}) {
        RemoteMacRow row = macRow(QStringLiteral("orvane-mac"), false);
        row.model = QString::fromUtf8(c.model);
        row.osVersion = QString::fromUtf8(c.osVersion);
        row.appVersion = QString::fromUtf8(c.appVersion);
        // The expected text holds a middle dot, which is two bytes in UTF-8; reading it as Latin-1
        // would give two characters and never match.
        EXPECT_EQ(row.detail(), QString::fromUtf8(c.detail));
    }
}

TEST(RemoteMacRow, TitleTakesThisComputersNameThenTheSavedNameThenTheDevicesOwnThenTheModel)
{
    const QString model = QStringLiteral("Mac14,13");
    const QString me = QStringLiteral("Workstation");
    EXPECT_EQ(RemoteMacRow::titleFor(std::nullopt, QString(), model, false, me), model) << "no saved name, an empty label";
    EXPECT_EQ(RemoteMacRow::titleFor(std::nullopt, std::nullopt, model, false, me), model);
    // An empty saved name counts as no name, so the title falls through to the device's own label.
    EXPECT_EQ(RemoteMacRow::titleFor(QString(), QStringLiteral("Desk"), model, false, me), QStringLiteral("Desk"));
    EXPECT_EQ(RemoteMacRow::titleFor(QStringLiteral("Studio"), QStringLiteral("Desk"), model, false, me), QStringLiteral("Studio"))
        << "a saved name wins";
    // The own-device flag is decided before any name is looked at, so even a saved name does not
    // replace this computer's name.
    EXPECT_EQ(RemoteMacRow::titleFor(QStringLiteral("Studio"), QStringLiteral("Desk"), model, true, me), me) << "this computer is itself";
    EXPECT_EQ(RemoteMacRow::titleFor(std::nullopt, std::nullopt, model, true, me), me);
}

TEST(RemoteMacListState, TextsConnectionStatesAndBadges)
{
    struct Case {
        RemoteMacListState state;
        const char *badge;
        bool connection;
    };
    // The failed state has to stay first, because its text is checked through cases[0] below. Only
    // connecting, onNetwork and reconnecting are connection states; the others share the "Not
    // connected" badge.
    const std::vector<Case> cases{
        {RemoteMacListState::failed(QStringLiteral("REMOTE_RATE_LIMITED")), "Not connected", false},
        {RemoteMacListState(List::signInToSeeMacs), "Not connected", false},
        {RemoteMacListState(List::signInAgain), "Not connected", false},
        {RemoteMacListState(List::connecting), "Connecting", true},
        {RemoteMacListState(List::onNetwork), "Connected", true},
        {RemoteMacListState(List::reconnecting), "Reconnecting", true},
        {RemoteMacListState(List::disabled), "Not connected", false},
        {RemoteMacListState(List::notCheckedIn), "Not connected", false},
        {RemoteMacListState(List::deviceForbidden), "Not connected", false},
        {RemoteMacListState(List::storageUnavailable), "Not connected", false},
        {RemoteMacListState(List::quitAndReopen), "Not connected", false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.state.badgeTitle(), QString::fromLatin1(c.badge)) << c.state.displayText().toStdString();
        EXPECT_EQ(c.state.isConnectionState(), c.connection) << c.state.displayText().toStdString();
        // Derived from the state instead of listed in the table: of the three connection states,
        // only onNetwork itself counts as being on the network.
        EXPECT_EQ(c.state.isOnNetwork(), c.state.value() == List::onNetwork);
    }
    EXPECT_EQ(cases[0].state.displayText(), QStringLiteral("REMOTE_RATE_LIMITED"));
    // A failure shows the text it was given, even when that is empty; no replacement text is put
    // in.
    EXPECT_EQ(RemoteMacListState::failed(QString()).displayText(), QString());
    EXPECT_EQ(RemoteMacListState(List::onNetwork).displayText(), QStringLiteral("On the network."));
    // Equality takes in the failure's text, not just the case, so a changed reason counts as a
    // changed state.
    EXPECT_NE(RemoteMacListState::failed(QStringLiteral("a")), RemoteMacListState::failed(QStringLiteral("b")));
}

TEST(RemotePeerListNotice, OnlyOnTheNetworkAndNeverWhenQuiet)
{
    const QString detail = QStringLiteral("The service timed out.");
    // The states other than onNetwork that need no text; the failed state follows separately
    // because it carries one. None gives a notice, even though quiet is false and a detail is
    // present.
    for (const List state : {List::signInToSeeMacs, List::signInAgain, List::connecting, List::reconnecting, List::disabled, List::notCheckedIn,
                             List::deviceForbidden, List::storageUnavailable, List::quitAndReopen}) {
        EXPECT_EQ(RemotePeerListNotice::text(RemoteMacListState(state), false, detail), std::nullopt) << RemoteMacListState(state).displayText().toStdString();
    }
    EXPECT_EQ(RemotePeerListNotice::text(RemoteMacListState::failed(detail), false, detail), std::nullopt);
    const RemoteMacListState online(List::onNetwork);
    // Quiet suppresses the notice even on the network and with a detail to show.
    EXPECT_EQ(RemotePeerListNotice::text(online, true, detail), std::nullopt);
    // With an empty detail the fixed sentence stands alone, without a trailing space; otherwise
    // one space joins the two.
    EXPECT_EQ(RemotePeerListNotice::text(online, false, QString()), QStringLiteral("Could not load Macs."));
    EXPECT_EQ(RemotePeerListNotice::text(online, false, detail), QStringLiteral("Could not load Macs. The service timed out."));
}

} // namespace
