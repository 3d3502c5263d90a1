#pragma once
// What the account model's tests share: the services stand-in, a model over it with in-memory user
// defaults, a store that can be made to fail, a sleep that records the loop's waits and a clock the test
// moves.
#include "../TavrinDevice/DeviceLogCapture.h"
#include "AccountStandIn.h"
#include "Platform/Sleep.h"
#include "TavrinAccount/AccountModel.h"
#include "TavrinDevice/KeychainItem.h"
#include "TavrinTransport/URLSessionTransport.h"
#include "TestSupport.h"

#include <QtTest/QSignalSpy>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace testing_support {

inline tavrin::ClientIdentity accountIdentity(const QString &version = QStringLiteral("1.4"), const QString &channel = QStringLiteral("direct"))
{
    return tavrin::ClientIdentity(QStringLiteral("com.zembra.Orvane"), version, QStringLiteral("140"), tavrin::DistributionChannel(channel),
                                  tavrin::ClientPlatform::macos);
}

inline tavrin::DeviceDescription accountDevice()
{
    return {QStringLiteral("DEVICE01-rest-of-the-identifier"), QStringLiteral("Test Model"), QStringLiteral("Linux 6.1"), QStringLiteral("en_GB")};
}

inline tavrin::StoredAccount storedAccount(const QString &token = QStringLiteral("session-token-1"))
{
    return {QStringLiteral("account-1"), token, QStringLiteral("apple-user-1"), QStringLiteral("person@example.com"), QStringLiteral("Test Person")};
}

// In memory, failing its loads or saves on demand.
class SwitchableStore final : public tavrin::AccountStore {
public:
    explicit SwitchableStore(std::optional<tavrin::StoredAccount> account = std::nullopt) : m_inner(std::move(account)) {}
    std::optional<tavrin::StoredAccount> load() const override
    {
        if (failLoads) throw tavrin::KeychainFailure(loadFailure);
        return m_inner.load();
    }
    void save(const std::optional<tavrin::StoredAccount> &account) const override
    {
        if (failSaves) throw tavrin::KeychainFailure(7);
        m_inner.save(account);
    }
    std::atomic<bool> failLoads = false;
    std::atomic<bool> failSaves = false;
    std::int32_t loadFailure = 7; // the status a failing load reports

private:
    tavrin::InMemoryAccountStore m_inner;
};

// The loop's waits, answered at once until `limit` were taken; later ones last until cancelled.
struct RecordedSleeps {
    QList<std::chrono::milliseconds> waits;
    int limit = 0;
};

inline tavrin::AccountModel::LoopSleep recordingSleep(std::shared_ptr<RecordedSleeps> sleeps)
{
    return [sleeps](std::chrono::milliseconds wait, platform::Cancellation cancellation) -> QCoro::Task<> {
        sleeps->waits.append(wait);
        if (sleeps->waits.size() > sleeps->limit) co_await platform::sleepFor(std::chrono::hours(1000), cancellation);
    };
}

// A watch the test reports through by hand.
class HandMonitor : public tavrin::PathMonitor {
public:
    void start(std::function<void(bool)> report) override { m_report = std::move(report); }
    void cancel() override { m_report = nullptr; }
    void report(bool satisfied) const
    {
        if (m_report) m_report(satisfied);
    }

private:
    std::function<void(bool)> m_report;
};

// The real transport; while `timeout` holds a duration, every request it sends is given up after that
// instead of its own time-out, so a service that never answers times out in a moment.
class CutShortTransport final : public tavrin::TavrinTransport {
public:
    QCoro::Task<tavrin::TransportResponse> send(tavrin::ServiceRequest request, std::optional<QString> uploading,
                                                platform::Cancellation cancellation) const override
    {
        if (*timeout) request.timeout = **timeout;
        return m_real.send(std::move(request), std::move(uploading), std::move(cancellation));
    }

    std::shared_ptr<std::optional<std::chrono::milliseconds>> timeout = std::make_shared<std::optional<std::chrono::milliseconds>>();

private:
    tavrin::URLSessionTransport m_real;
};

class AccountModelFixture : public ::testing::Test {
protected:
    tavrin::TavrinClient client(const QString &version = QStringLiteral("1.4"), const QString &channel = QStringLiteral("direct"))
    {
        return tavrin::TavrinClient(tavrin::TavrinConfiguration{QStringLiteral("p"), standIn.baseURL(), QStringLiteral("orvane-auth")},
                                    accountIdentity(version, channel), transport,
                                    [online = clientOnline] { return online->load(); });
    }
    tavrin::AccountModel::Options options()
    {
        tavrin::AccountModel::Options options;
        options.device = accountDevice();
        options.appName = QStringLiteral("Orvane");
        options.loopSleep = recordingSleep(sleeps);
        options.clock = [now = clock] { return std::chrono::steady_clock::time_point(*now); };
        return options;
    }
    std::unique_ptr<tavrin::AccountModel> model(std::shared_ptr<const tavrin::AccountStore> store, tavrin::AccountModel::Options options)
    {
        return std::make_unique<tavrin::AccountModel>(client(), std::move(store), defaults, tavrin::AccountModel::Storage(QStringLiteral("Orvane.Tavrin")),
                                                      std::move(options));
    }
    std::unique_ptr<tavrin::AccountModel> model(std::shared_ptr<const tavrin::AccountStore> store) { return model(std::move(store), options()); }
    void TearDown() override
    {
        for (const std::unique_ptr<tavrin::AccountModel> &each : owned) testing_support::waitFor(each->shutdown());
        owned.clear();
    }
    // Shut down and destroyed at the end of the test, before the stand-in goes.
    tavrin::AccountModel *own(std::unique_ptr<tavrin::AccountModel> model)
    {
        owned.push_back(std::move(model));
        return owned.back().get();
    }
    QList<QByteArray> routes() const
    {
        QList<QByteArray> found;
        for (const orvane::services::AccountStandIn::Request &request : standIn.requests())
            found.append(request.method + ' ' + request.path().mid(request.path().indexOf("/v1/") + 4));
        return found;
    }

    orvane::services::AccountStandIn standIn;
    platform::UserDefaults defaults = platform::UserDefaults::inMemory();
    // The models' transport: the real one, whose time-out a test can cut short.
    std::shared_ptr<const CutShortTransport> transport = std::make_shared<const CutShortTransport>();
    std::shared_ptr<std::atomic<bool>> clientOnline = std::make_shared<std::atomic<bool>>(true);
    std::shared_ptr<RecordedSleeps> sleeps = std::make_shared<RecordedSleeps>();
    std::shared_ptr<std::chrono::steady_clock::duration> clock = std::make_shared<std::chrono::steady_clock::duration>(std::chrono::hours(1));
    std::vector<std::unique_ptr<tavrin::AccountModel>> owned;
};

} // namespace testing_support
