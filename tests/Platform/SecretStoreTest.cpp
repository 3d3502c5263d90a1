/*
 * Checks that a watched secret store counts and logs the calls made on the application's thread,
 * and does neither for the same calls run through coreWork. A log hook collects the reported lines
 * while both rounds run, so each round can be checked for what it added.
 */
#include "Platform/CoreWork.h"
#include "Platform/PlatformLog.h"
#include "Platform/SecretStore.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <mutex>

using platform::SecretStore;

namespace {

// What the platform layer reports while it lives.
class PlatformReports {
public:
    PlatformReports()
    {
        // setLogHook hands back the hook it replaces, which the destructor puts back; the lambda
        // points at this object and must not stay installed after it.
        m_previous = platform::setLogHook([this](platform::LogSeverity, const QString &category, const QString &message, const std::exception_ptr &,
                                                 const std::source_location &) {
            // A report may come from whichever thread makes the call, while the test reads the
            // lines from its own.
            std::lock_guard guard(m_lock);
            m_lines.append(category + QLatin1Char(' ') + message);
        });
    }
    ~PlatformReports() { platform::setLogHook(m_previous); }
    QStringList lines() const
    {
        std::lock_guard guard(m_lock);
        return m_lines;
    }

private:
    platform::LogHook m_previous;
    mutable std::mutex m_lock;
    QStringList m_lines;
};

} // namespace

TEST(SecretStore, AWatchedStoreCountsAndLogsEveryCallMadeOnTheApplicationsThreadAndNoOtherCall)
{
    const SecretStore store = SecretStore::watched(SecretStore::inMemory());
    PlatformReports reports;
    // The count is static and may already be above zero, so the checks compare with this start.
    const int before = SecretStore::applicationThreadCalls();

    auto elsewhere = [store] {
        store.write(QStringLiteral("dev.orvane.test"), QStringLiteral("item"), "secret", QStringLiteral("Test"));
        store.read(QStringLiteral("dev.orvane.test"), QStringLiteral("item"));
        return store.remove(QStringLiteral("dev.orvane.test"), QStringLiteral("item"));
    };
    EXPECT_EQ(testing_support::waitFor(platform::coreWork(platform::Cancellation(), std::move(elsewhere))), platform::SecretStatus::success);
    EXPECT_EQ(SecretStore::applicationThreadCalls(), before);
    EXPECT_TRUE(reports.lines().isEmpty()) << reports.lines().join('\n').toStdString();

    store.write(QStringLiteral("dev.orvane.test"), QStringLiteral("item"), "secret", QStringLiteral("Test"));
    EXPECT_EQ(store.read(QStringLiteral("dev.orvane.test"), QStringLiteral("item")).data, QByteArray("secret"));
    store.remove(QStringLiteral("dev.orvane.test"), QStringLiteral("item"));
    EXPECT_EQ(SecretStore::applicationThreadCalls(), before + 3);
    // Stops here on a wrong count, as first() must not be called on an empty list.
    ASSERT_EQ(reports.lines().size(), 3);
    EXPECT_EQ(reports.lines().first(), QStringLiteral("secrets A keyring write for dev.orvane.test was made on the application's thread, which it "
                                                      "holds while the keyring asks for its password"));
}
