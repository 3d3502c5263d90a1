// The desktop's opener learns what xdg-open made of the address: it hands it over without waiting, and
// tells the outcome once xdg-open has ended; no xdg-open at all is a refusal at once.
#include "Platform/DesktopOpener.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace platform;
using testing_support::XdgOpenStandIn;

namespace {

const QUrl page(QStringLiteral("https://sentry.example.test/oauth/authorize/?client_id=a%20b&state=x"));

// What the opener told about `page`, and whether it had told before the call returned.
struct Told {
    std::optional<bool> opened;
    int times = 0;
    bool atOnce = false;
};

Told openPage()
{
    auto told = std::make_shared<Told>();
    desktopOpener()(page, [told](bool opened) {
        told->opened = opened;
        ++told->times;
    });
    told->atOnce = told->times > 0;
    EXPECT_TRUE(testing_support::spinUntil([&] { return told->times > 0; }));
    // Once only: nothing more comes on later turns.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    return *told;
}

} // namespace

TEST(DesktopOpener, AnXdgOpenThatEndsWithZeroTookTheAddress)
{
    const XdgOpenStandIn desktop(0);
    const Told told = openPage();
    EXPECT_EQ(told.opened, true);
    EXPECT_EQ(told.times, 1);
    EXPECT_FALSE(told.atOnce) << "xdg-open's end is learnt later; the caller never waits for it";
    EXPECT_EQ(desktop.addresses(), QStringList{page.toString(QUrl::FullyEncoded)});
}

TEST(DesktopOpener, AnXdgOpenWithoutAHandlerIsARefusalToldWhenItEnds)
{
    for (const int status : {3, 4, 1}) {
        const XdgOpenStandIn desktop(status);
        const Told told = openPage();
        EXPECT_EQ(told.opened, false) << status;
        EXPECT_EQ(told.times, 1) << status;
        EXPECT_FALSE(told.atOnce) << status;
        EXPECT_EQ(desktop.addresses(), QStringList{page.toString(QUrl::FullyEncoded)}) << status;
    }
}

TEST(DesktopOpener, NoXdgOpenOnTheSearchPathIsARefusalAtOnce)
{
    const XdgOpenStandIn desktop(std::nullopt);
    const Told told = openPage();
    EXPECT_EQ(told.opened, false);
    EXPECT_EQ(told.times, 1);
    EXPECT_TRUE(told.atOnce);
}

TEST(DesktopOpener, AnOpenerThatAnswersAtOnceTellsAtOnceAndAnEmptyOneRefuses)
{
    std::optional<bool> told;
    AddressOpener([](const QUrl &) { return true; })(page, [&](bool opened) { told = opened; });
    EXPECT_EQ(told, true);
    AddressOpener()(page, [&](bool opened) { told = opened; });
    EXPECT_EQ(told, false);
    // No one listening is fine too.
    AddressOpener([](const QUrl &) { return false; })(page);
}
