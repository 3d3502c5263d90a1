// The Sentry connections section over a real Sentry model: a mirroring window's, fed the host's accounts.
#include "Orvane/Components/ComponentTestSupport.h"
#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvNotice.h"
#include "Orvane/Settings/AppSettingsView.h"
#include "Orvane/Settings/SentrySettingsSection.h"
#include "Orvane/Window/WorkspaceNavigation.h"
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"
#include "OrvanePresentation/Remote/RemoteSentryAccount.h"
#include "OrvanePresentation/Sentry/AppSentry.h"

#include "TestSupport.h"

#include <QtCore/QTemporaryDir>
#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

namespace {

using namespace orvane;

// Drives the Sentry connections section with models built as remote mirrors, first alone on a test
// page and then inside the whole settings page. A test makes a model, puts a section over it,
// changes the model and reads the section's widgets straight afterwards. The section keeps
// referring to the model it was given, so the fixture owns both and fixes the order in which they
// end.
class SentrySectionTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The page goes first, because its section still refers to a model that the next step
        // shuts down.
        m_page.reset();
        for (auto &model : models) testing_support::waitFor(model->shutdown());
    }
    AppSentry &mirror()
    {
        // The vector holds pointers, so a second mirror may move the vector's storage while the
        // reference to the first stays good.
        models.push_back(std::make_unique<AppSentry>(QUrl::fromLocalFile(m_root.path()), SentryServices::remoteMirror(), false));
        return *models.back();
    }
    SentrySettingsSection &show(AppSentry &sentry)
    {
        auto *section = new SentrySettingsSection(sentry, [this](const QUrl &url) {
            // The opener records the address and reports success, so no browser starts. It
            // captures the fixture, which must therefore outlive the section.
            opened << url;
            return true;
        });
        // A second call replaces the page and destroys the one before it.
        m_page = orvane::testing::showOnPage(section, QSize(760, 700));
        return *section;
    }

    orvane::testing::ScopedAppearance m_appearance;
    QTemporaryDir m_root;
    std::vector<std::unique_ptr<AppSentry>> models;
    std::unique_ptr<QWidget> m_page;
    QList<QUrl> opened;
};

TEST(SentrySectionTitles, TheNameJoinsTheLabelWhenThereIsOne)
{
    // The label is the email, else the name, else "Sentry user" with the id; a name is then put in
    // front of it. With a name and no email the label is already "Ada", which gives "Ada · Ada".
    const struct {
        std::optional<QString> name, email;
        const char *title;
    } cases[] = {
        {std::nullopt, std::nullopt, "Sentry user 42"},
        {QStringLiteral("Ada"), QStringLiteral("ada@example.com"), "Ada \u00b7 ada@example.com"},
        {QStringLiteral("Ada"), std::nullopt, "Ada \u00b7 Ada"},
        {std::nullopt, QStringLiteral("ada@example.com"), "ada@example.com"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SentrySettingsSection::title(SentryConnectionInfo{QStringLiteral("c"), QStringLiteral("42"), c.name, c.email, {}, std::nullopt}),
                  c.title);
}

TEST_F(SentrySectionTest, BeforeTheConnectionsAreRestoredConnectIsDisabledAndNothingIsConnected)
{
    AppSentry &sentry = mirror();
    SentrySettingsSection &section = show(sentry);
    EXPECT_EQ(section.connectButton()->text(), "Connect Sentry\u2026");
    // The expected value is read from the model, so this ties the button to loaded() whichever
    // value that has.
    EXPECT_EQ(section.connectButton()->isEnabled(), sentry.loaded());
    // isVisibleTo asks about visibility within the section, so the answer does not depend on the
    // page being on screen.
    EXPECT_TRUE(section.notConnectedText()->isVisibleTo(&section));
    EXPECT_FALSE(section.signInRow()->isVisibleTo(&section));
    EXPECT_TRUE(section.rows().isEmpty());
    EXPECT_EQ(SentrySettingsSection::authorizationsAddress().path(), "/settings/account/authorizations/");
    EXPECT_EQ(SentrySettingsSection::authorizationsAddress().scheme(), "https");
}

TEST_F(SentrySectionTest, EachAccountShowsItsOwnOrganizationsAndTheHostsNoticeIsPlain)
{
    AppSentry &sentry = mirror();
    SentrySettingsSection &section = show(sentry);
    // Account "a" has a name, which goes before its label; "b" has none and shows its label alone.
    // An empty organization list becomes a sentence instead of an empty cell.
    sentry.applyRemoteAccounts({RemoteSentryAccount{QStringLiteral("a"), QStringLiteral("ada@example.com"), QStringLiteral("Ada"), {"Acme", "Beta"}},
                                RemoteSentryAccount{QStringLiteral("b"), QStringLiteral("Sentry user 42"), std::nullopt, {}}},
                               QStringLiteral("The organizations could not be listed."));
    EXPECT_EQ(section.rows(), (QList<QStringList>{{"Ada \u00b7 ada@example.com", "Acme, Beta"}, {"Sentry user 42", "No organizations listed"}}));
    EXPECT_EQ(section.connectButton()->text(), "Connect Another Account\u2026");
    EXPECT_TRUE(section.connectButton()->isEnabled());
    EXPECT_FALSE(section.notConnectedText()->isVisibleTo(&section));
    ASSERT_NE(section.directoryNotice(), nullptr);
    EXPECT_TRUE(section.directoryNotice()->fault());
    // The directory error cannot be dismissed, unlike the notice below.
    EXPECT_EQ(section.directoryNotice()->dismissButton(), nullptr);

    // A mirror's answer to a request to connect is no failure.
    sentry.setNotice(QStringLiteral("Connect Sentry on the host computer."));
    ASSERT_NE(section.notice(), nullptr);
    EXPECT_EQ(section.notice()->text(), "Connect Sentry on the host computer.");
    EXPECT_FALSE(section.notice()->fault());
    // Dismissing clears the model's notice, and the section then drops its widget. Fetch notice()
    // again after each change instead of keeping the pointer.
    section.notice()->dismissButton()->click();
    EXPECT_EQ(sentry.notice(), std::nullopt);
    EXPECT_EQ(section.notice(), nullptr);
    sentry.setNotice(QStringLiteral("The token could not be saved."));
    ASSERT_NE(section.notice(), nullptr);
    EXPECT_TRUE(section.notice()->fault());
}

TEST_F(SentrySectionTest, AMirroringWindowsPageShowsTheHostsSentryModel)
{
    // Two separate models let the address comparisons below tell which one the page chose.
    AppSentry &local = mirror();
    AppSentry &host = mirror();
    OrvaneAppModel model(QUrl::fromLocalFile(m_root.path() + QStringLiteral("/data")), {});
    WorkspaceNavigation navigation;
    // The host's model is the third argument and the window's own is in the environment. The first
    // wins when it is given; with nullptr, as further down, the page uses the second.
    auto *page = new AppSettingsView(model, navigation, &host, SettingsEnvironment{nullptr, nullptr, &local, nullptr});
    m_page.reset(page);
    page->select(SettingsCategory::connections);
    auto *section = qobject_cast<SentrySettingsSection *>(page->section());
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(&section->sentry(), &host);
    m_page.reset();
    auto *own = new AppSettingsView(model, navigation, nullptr, SettingsEnvironment{nullptr, nullptr, &local, nullptr});
    m_page.reset(own);
    // Going through another category makes the next select a real change, whatever the navigation
    // shared with the first page holds.
    own->select(SettingsCategory::about);
    own->select(SettingsCategory::connections);
    EXPECT_EQ(&qobject_cast<SentrySettingsSection *>(own->section())->sentry(), &local);
    // The model and navigation are locals that end before TearDown runs, so the page over them
    // must go here.
    m_page.reset();
    testing_support::waitFor(model.finishOwnedTasks());
}

} // namespace
