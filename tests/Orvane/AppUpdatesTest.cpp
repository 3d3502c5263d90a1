/*
 * Drives the update controller with a fake framework in place of a real updater, so nothing is
 * fetched from the network. A test sets up a `Factory`, hands its function and a source of bundle
 * values to `AppUpdates`, and calls `start`; a usable feed and key then lead to a `FakeUpdater`
 * being made and started. What the controller asks of the updater collects in a record shared with
 * the factory, while changes in the other direction travel as signals. The factory is declared
 * before the controller, because its function refers back to it.
 */
#include "Orvane/AppUpdates.h"
#include "Platform/HarnessError.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <QtCore/QScopeGuard>
#include <QtTest/QSignalSpy>

#include <thread>

using orvane::AppUpdates;
using orvane::UpdateFramework;

namespace {

const QString goodFeed = QStringLiteral("https://updates.example.org/orvane/feed.json");
const QString notConfigured = QStringLiteral("Updates are not configured for this build.");

// Encodes the given number of equal bytes. Lengths 31, 32 and 33 all come out as 44 characters, so
// the wrong keys below differ from the right one only once decoded, not in the length of their
// text.
QString keyOfLength(int bytes)
{
    return QString::fromLatin1(QByteArray(bytes, '\x5a').toBase64());
}

// A missing value leaves its entry out of the bundle altogether instead of storing an empty one.
platform::Bundle bundle(const std::optional<QString> &feed, const std::optional<QString> &key)
{
    QVariantMap info;
    if (feed) info.insert(QString::fromLatin1(AppUpdates::feedAddressKey), *feed);
    if (key) info.insert(QString::fromLatin1(AppUpdates::publicKeyKey), *key);
    return platform::Bundle(QStringLiteral("com.zembra.Orvane"), info);
}

class FakeUpdater : public UpdateFramework {
public:
    struct Record {
        int starts = 0;
        int checks = 0;
        std::vector<bool> automaticWrites;
    };

    explicit FakeUpdater(std::shared_ptr<Record> record) : m_record(std::move(record)) {}

    // Counted before the failure is thrown, so a failed start shows in the record as well.
    void start() override
    {
        ++m_record->starts;
        if (failing) throw platform::HarnessError(QStringLiteral("The feed could not be read."));
    }
    bool canCheckForUpdates() const override { return canCheck; }
    bool automaticallyChecksForUpdates() const override { return automatic; }
    // Keeps each write in order, even one that changes nothing, so a needless write by the
    // controller can be seen. It emits no change signal.
    void setAutomaticallyChecksForUpdates(bool value) override
    {
        m_record->automaticWrites.push_back(value);
        automatic = value;
    }
    void checkForUpdates() override { ++m_record->checks; }

    bool failing = false;
    bool canCheck = true;
    bool automatic = true;

private:
    std::shared_ptr<Record> m_record;
};

// Makes fake updaters and keeps the last one made.
struct Factory {
    // All updaters from one factory share this record, so its counts add up over repeated starts,
    // and it can be read after an updater is gone.
    std::shared_ptr<FakeUpdater::Record> record = std::make_shared<FakeUpdater::Record>();
    // Not owned: it is valid only while the `AppUpdates` that received the updater still holds it.
    FakeUpdater *last = nullptr;
    int made = 0;
    bool failing = false;
    bool canCheck = true;
    bool automatic = true;

    orvane::UpdateFrameworkFactory function()
    {
        // Captures the factory by pointer, so the factory has to stay in place for as long as the
        // function may be called.
        return [this](const platform::Bundle &) -> std::unique_ptr<UpdateFramework> {
            ++made;
            auto updater = std::make_unique<FakeUpdater>(record);
            // The settings are copied at the moment of making: changing them on the factory later
            // affects the next updater, not one already handed out.
            updater->failing = failing;
            updater->canCheck = canCheck;
            updater->automatic = automatic;
            last = updater.get();
            return updater;
        };
    }
};

} // namespace

// The bundle has neither feed nor key, which in a normal start gives the "not configured" issue; a
// preview start reports nothing and makes no updater.
TEST(AppUpdates, PreviewLeavesEverythingUntouched)
{
    Factory factory;
    AppUpdates updates(factory.function(), [] { return bundle(std::nullopt, std::nullopt); });
    QSignalSpy issue(&updates, &AppUpdates::issueChanged);
    updates.start(true);
    EXPECT_EQ(updates.issue(), std::nullopt);
    EXPECT_FALSE(updates.canCheck());
    EXPECT_FALSE(updates.automaticChecks());
    EXPECT_EQ(factory.made, 0);
    EXPECT_EQ(issue.count(), 0);
}

TEST(AppUpdates, OnlyAnHttpsFeedAndA32ByteKeyConfigureUpdates)
{
    struct Case {
        std::optional<QString> feed;
        std::optional<QString> key;
        bool configured;
    };
    // Each refused row spoils one value and keeps the other good, so a failure points to a single
    // rule. The last row adds a line break to a valid key: the text has to be strict base64, with
    // nothing trimmed.
    const Case cases[] = {
        {goodFeed, keyOfLength(32), true},
        {QStringLiteral("http://updates.example.org/feed.json"), keyOfLength(32), false},
        {QStringLiteral("HTTPS://updates.example.org/feed.json"), keyOfLength(32), false}, // compared as written
        {QStringLiteral("https:///feed.json"), keyOfLength(32), false},
        {QStringLiteral("https:feed.json"), keyOfLength(32), false},
        {QStringLiteral("not an address"), keyOfLength(32), false},
        {std::nullopt, keyOfLength(32), false},
        {goodFeed, std::nullopt, false},
        {goodFeed, keyOfLength(31), false},
        {goodFeed, keyOfLength(33), false},
        {goodFeed, QStringLiteral("not base64!"), false},
        {goodFeed, keyOfLength(32) + QLatin1Char('\n'), false},
    };
    // A fresh factory and controller for each row, so that `made` is 0 or 1 for that row alone.
    for (const Case &c : cases) {
        Factory factory;
        AppUpdates updates(factory.function(), [&c] { return bundle(c.feed, c.key); });
        updates.start(false);
        EXPECT_EQ(updates.isStarted(), c.configured) << c.feed.value_or(QStringLiteral("<none>")).toStdString() << " "
                                                    << c.key.value_or(QStringLiteral("<none>")).toStdString();
        EXPECT_EQ(updates.issue(), c.configured ? std::nullopt : std::optional(notConfigured));
        EXPECT_EQ(factory.made, c.configured ? 1 : 0);
    }
}

TEST(AppUpdates, AFailingStartIsReportedAndTriedAgainLater)
{
    Factory factory;
    factory.failing = true;
    AppUpdates updates(factory.function(), [] { return bundle(goodFeed, keyOfLength(32)); });
    updates.start(false);
    EXPECT_EQ(updates.issue(), QStringLiteral("The update service could not start. The feed could not be read."));
    EXPECT_FALSE(updates.isStarted());
    EXPECT_FALSE(updates.canCheck());

    // The failed updater is not used again: the next start asks the factory for another one, which
    // brings `made` to 2.
    factory.failing = false;
    updates.start(false);
    EXPECT_TRUE(updates.isStarted());
    EXPECT_EQ(factory.made, 2);
    EXPECT_EQ(updates.issue(), QStringLiteral("The update service could not start. The feed could not be read.")) << "left as it was";
}

TEST(AppUpdates, AStartedUpdaterIsMirroredAndWrittenOnlyOnDifference)
{
    Factory factory;
    factory.automatic = true;
    AppUpdates updates(factory.function(), [] { return bundle(goodFeed, keyOfLength(32)); });
    updates.checkNow();
    // Stored as false for now, but the start below takes over the updater's own true.
    updates.setAutomaticChecks(false);
    EXPECT_EQ(factory.made, 0) << "without an updater the value is only stored";

    updates.start(false);
    EXPECT_TRUE(updates.canCheck());
    EXPECT_TRUE(updates.automaticChecks());
    EXPECT_TRUE(factory.record->automaticWrites.empty()) << "mirroring the updater's own value writes nothing back";
    // A second start after a successful one does nothing: no new updater and no second `start` on
    // the old one.
    updates.start(false);
    EXPECT_EQ(factory.made, 1);
    EXPECT_EQ(factory.record->starts, 1);

    // True is already the mirrored value, so nothing is written; the false that follows differs
    // and gives the single write.
    updates.setAutomaticChecks(true);
    EXPECT_TRUE(factory.record->automaticWrites.empty());
    updates.setAutomaticChecks(false);
    EXPECT_EQ(factory.record->automaticWrites, std::vector<bool>{false});

    updates.checkNow();
    // One, not two: the check asked for before the start was dropped, not kept for later.
    EXPECT_EQ(factory.record->checks, 1);
}

TEST(AppUpdates, ChangesFromAnyThreadAreAppliedHereOnlyWhenTheyDiffer)
{
    Factory factory;
    AppUpdates updates(factory.function(), [] { return bundle(goodFeed, keyOfLength(32)); });
    updates.start(false);
    ASSERT_TRUE(updates.canCheck());
    QSignalSpy canCheck(&updates, &AppUpdates::canCheckChanged);
    QSignalSpy automatic(&updates, &AppUpdates::automaticChecksChanged);

    FakeUpdater *updater = factory.last;
    // The join ends the thread before the test goes on, so the two threads never touch the plain
    // fields of the updater at the same time.
    std::thread([updater] {
        updater->canCheck = false;
        Q_EMIT updater->canCheckForUpdatesChanged(false);
        Q_EMIT updater->automaticallyChecksForUpdatesChanged(true); // unchanged
    }).join();
    EXPECT_TRUE(updates.canCheck()) << "applied on this thread, not at once";
    // Waiting runs the event loop of this thread, which is what delivers the change.
    ASSERT_TRUE(canCheck.wait(30'000));
    EXPECT_FALSE(updates.canCheck());
    // Gives the unchanged value its chance to arrive too; without this a count of zero could just
    // mean it was still queued.
    QCoreApplication::processEvents();
    EXPECT_EQ(automatic.count(), 0);

    updates.checkNow();
    EXPECT_EQ(factory.record->checks, 0) << "no check while the updater says none can start";
}

TEST(AppUpdates, TheRegisteredBuildDecidesWhetherUpdatesAreConfigured)
{
    // The program registers its build as the main bundle at start; the updates read it from there.
    const struct {
        QString feed;
        QString key;
        bool configured;
    } cases[] = {
        {goodFeed, keyOfLength(32), true},
        {QString(), keyOfLength(32), false},
        {goodFeed, QString(), false},
    };
    // The main bundle belongs to the whole process, so it is put back to an empty one however the
    // test ends, for the tests that run after it.
    const auto unregister = qScopeGuard([] { platform::Bundle::setMain(platform::Bundle()); });
    for (const auto &c : cases) {
        SCOPED_TRACE(c.feed.toStdString() + " " + c.key.toStdString());
        // Starts from the values of the real build and replaces only the two that the updates
        // depend on.
        platform::Bundle::BuildValues build = platform::Bundle::BuildValues::generated();
        build.updateFeed = c.feed;
        build.updatePublicKey = c.key;
        platform::Bundle::setMain(platform::Bundle::fromBuild(build));
        Factory factory;
        // No source of bundle values is passed, so the controller falls back on the main bundle
        // registered just above.
        AppUpdates updates(factory.function());
        updates.start(false);
        EXPECT_EQ(updates.issue(), c.configured ? std::nullopt : std::optional<QString>(notConfigured));
        EXPECT_EQ(factory.made, c.configured ? 1 : 0);
        EXPECT_EQ(updates.isStarted(), c.configured);
    }
}
