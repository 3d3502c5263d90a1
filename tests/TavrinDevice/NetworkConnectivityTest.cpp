/*
 * Checks how NetworkConnectivity turns path reports into an online state and into calls to its
 * handler. Monitors gives each start a new ManualMonitor and keeps a share of it, so a test can
 * report through a monitor that has been replaced, stopped or outlived its watch. The last test
 * uses the NetworkInformationMonitor instead, made without a backend.
 */
#include "TavrinDevice/NetworkConnectivity.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace testing_support;
using tavrin::NetworkConnectivity;

namespace {

// A monitor the test reports through by hand.
class ManualMonitor : public tavrin::PathMonitor {
public:
    // The callback is merely stored. A call to report() before start() would invoke an empty
    // std::function, which throws.
    void start(std::function<void(bool)> report) override { m_report = std::move(report); }
    // Cancelling sets the flag but keeps the callback, so a late report still gets through to the
    // connectivity object, which has to ignore it itself.
    void cancel() override { m_cancelled = true; }
    void report(bool satisfied) const { m_report(satisfied); }
    bool cancelled() const { return m_cancelled; }

private:
    std::function<void(bool)> m_report;
    bool m_cancelled = false;
};

struct Monitors {
    QList<std::shared_ptr<ManualMonitor>> made;
    // The returned factory captures this, so a Monitors object must outlive the connectivity that
    // uses it. Monitors are appended in order of creation: made.at(0) belongs to the first start,
    // made.at(1) to the second.
    NetworkConnectivity::MonitorFactory factory()
    {
        return [this] {
            made.append(std::make_shared<ManualMonitor>());
            return made.last();
        };
    }
};

} // namespace

TEST(NetworkConnectivityTest, OfflineUntilTheFirstReportThenEveryReportWithWhetherItChanged)
{
    Monitors monitors;
    NetworkConnectivity connectivity(monitors.factory());
    EXPECT_FALSE(connectivity.isOnline());
    QList<std::pair<bool, bool>> reports;
    connectivity.start(NetworkConnectivity::Handler([&](bool online, bool changed) { reports.append({online, changed}); }));
    EXPECT_FALSE(connectivity.isOnline());
    monitors.made.at(0)->report(false);
    monitors.made.at(0)->report(true);
    monitors.made.at(0)->report(true);
    EXPECT_TRUE(connectivity.isOnline());
    // The state starts offline, so a first false is no change, the first true is one, and the
    // repeated true is again none; all three reach this handler.
    EXPECT_EQ(reports, (QList<std::pair<bool, bool>>{{false, false}, {true, true}, {true, false}}));

    QList<bool> changes;
    // A handler taking one bool hears changes alone. The online state survives the restart, so
    // report(true) is silent and report(false) gives the single entry.
    connectivity.start(std::function<void(bool)>([&](bool online) { changes.append(online); }));
    EXPECT_TRUE(monitors.made.at(0)->cancelled());
    monitors.made.at(0)->report(false); // the replaced monitor is not heard
    monitors.made.at(1)->report(true);
    monitors.made.at(1)->report(false);
    EXPECT_EQ(changes, QList<bool>({false}));
    EXPECT_EQ(reports.size(), 3);

    connectivity.stop();
    // A second stop must be harmless.
    connectivity.stop();
    EXPECT_TRUE(monitors.made.at(1)->cancelled());
    monitors.made.at(1)->report(true);
    EXPECT_FALSE(connectivity.isOnline()) << "a stop keeps the last value and hears nothing more";
    EXPECT_EQ(changes, QList<bool>({false}));
}

TEST(NetworkConnectivityTest, ReleasingTheWatchStopsItsMonitorAndALateReportReachesNoOne)
{
    Monitors monitors;
    int reports = 0;
    {
        // The inner scope destroys the watch while monitors still holds its monitor, so the report
        // below arrives when the object is gone.
        NetworkConnectivity connectivity(monitors.factory());
        connectivity.start(NetworkConnectivity::Handler([&](bool, bool) { ++reports; }));
    }
    EXPECT_TRUE(monitors.made.at(0)->cancelled());
    monitors.made.at(0)->report(true);
    EXPECT_EQ(reports, 0);
}

TEST(NetworkConnectivityTest, WithoutANetworkInformationBackendThePathIsReportedUsableOnce)
{
    NetworkConnectivity connectivity([] { return std::make_shared<tavrin::NetworkInformationMonitor>(false); });
    std::atomic<int> reports = 0;
    connectivity.start(NetworkConnectivity::Handler([&](bool online, bool changed) {
        // Counting just the reports that are both online and a change makes a total of 1 mean a
        // single step from offline to online.
        if (online && changed) ++reports;
    }));
    EXPECT_TRUE(spinUntil([&] { return connectivity.isOnline(); }));
    connectivity.stop();
    EXPECT_EQ(reports.load(), 1);
    EXPECT_TRUE(tavrin::NetworkInformationMonitor::satisfied(QNetworkInformation::Reachability::Online));
    // An unknown reachability counts as usable, so missing knowledge does not keep the application
    // offline; a merely local network does not.
    EXPECT_TRUE(tavrin::NetworkInformationMonitor::satisfied(QNetworkInformation::Reachability::Unknown));
    EXPECT_FALSE(tavrin::NetworkInformationMonitor::satisfied(QNetworkInformation::Reachability::Disconnected));
    EXPECT_FALSE(tavrin::NetworkInformationMonitor::satisfied(QNetworkInformation::Reachability::Local));
}
