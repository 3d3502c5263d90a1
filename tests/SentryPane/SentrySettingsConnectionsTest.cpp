// The Sentry connections of the settings over a real Sentry model and the stand-in: an account's
// directory error is shown under the accounts until that account is disconnected.
#include "Orvane/Components/ComponentTestSupport.h"
#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvNotice.h"
#include "Orvane/Settings/SentrySettingsSection.h"

#include "SentryModelFixture.h"

using namespace orvane;
using namespace sentry_model;

TEST(SentrySettingsConnections, AnAccountsDirectoryErrorGoesWhenItIsDisconnected)
{
    orvane::testing::ScopedAppearance appearance;
    Bench bench;
    const SentryCredential ada = bench.signIn(user("42", "ada@example.test"));
    const SentryCredential grace = bench.signIn(user("7", "grace@example.test"));
    bench.store.save(ada);
    bench.store.save(grace);
    const SentryStandIn::Answer broken{500, R"({"detail":"Broken"})", {{"Content-Type", "application/json"}}};
    bench.standIn.scriptFor(grace.accessToken, "GET", "/api/0/organizations/", {broken});
    bench.standIn.scriptFor(ada.accessToken, "GET", "/api/0/organizations/", {SentryStandIn::Answer{200, "[]", {{"Content-Type", "application/json"}}}});
    AppSentry &model = bench.make();
    auto *section = new SentrySettingsSection(model, [](const QUrl &) { return true; });
    const std::unique_ptr<QWidget> page = orvane::testing::showOnPage(section, QSize(760, 700));
    bench.restore();
    for (int i = 0; i < 4; ++i) QCoreApplication::processEvents(); // a notice placed in a shown layout shows on the next turn

    ASSERT_EQ(section->rows().size(), 2);
    ASSERT_NE(section->directoryNotice(), nullptr);
    EXPECT_EQ(section->directoryNotice()->text(), QStringLiteral("Sentry: Broken"));
    EXPECT_TRUE(section->directoryNotice()->isVisibleTo(section));

    // The second row is the account whose organisations failed.
    ASSERT_TRUE(section->rows()[1].first().contains(QStringLiteral("grace@example.test")));
    section->disconnectButtons()[1]->click();
    bench.settle();
    EXPECT_EQ(section->rows().size(), 1);
    EXPECT_EQ(section->directoryNotice(), nullptr) << "gone with its account";
    EXPECT_EQ(model.directoryIssue(), std::nullopt);
}
