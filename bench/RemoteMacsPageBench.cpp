// Measures the Remote Macs settings page with many devices of one account: how long the window's thread is
// held by opening the page, by a Refresh that brings the same list again, and by one peer's change (a device
// going offline, then online). Offscreen, the page in a scroll area as the settings window holds it, on a
// live controller that is on the network and whose list the bench publishes as a refresh would. Each figure
// is the longest the thread is held at a time: the change with the turn of the event loop that follows, or
// any later turn that handles work the change left (the paints of what changed among them). Prints one table and the
// verdict against 50 ms; exits with 1 when a goal is missed.
//
//   bench-remote-macs [--devices N] [--runs N]
#include "BenchSupport.h"

#include "Orvane/Components/DesignStyle.h"
#include "Orvane/Components/OvButton.h"
#include "Orvane/Remote/OrvaneRemote.h"
#include "Orvane/Settings/AppSettingsView.h"
#include "Orvane/Settings/RemoteMacsSection.h"
#include "TavrinAccount/AccountModel.h"
#include "TavrinAccount/BrowserSession.h"
#include "TavrinRemote/Node/RemoteNodeState.h"
#include "TavrinRemote/Service/RemoteServiceState.h"
#include "TavrinTransport/URLSessionTransport.h"

#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include <iostream>

namespace orvane {

// What the settings tests use too: the list and the node's states as the controller would publish them.
struct OrvaneRemoteProbe {
    static void publishRows(OrvaneRemote &remote, QList<RemoteMacRow> rows)
    {
        remote.m_rows = std::move(rows);
        Q_EMIT remote.rowsChanged();
    }
    static void nodeState(OrvaneRemote &remote, const tavrin::RemoteNodeState &state)
    {
        remote.setNodeState(state);
        remote.setListState(OrvaneRemote::listState(remote.serviceState(), state));
    }
};

} // namespace orvane

using namespace orvane;
using bench::Clock;

namespace {

void await(platform::ModelTask<> task)
{
    bool finished = false;
    [](platform::ModelTask<> inner, bool *flag) -> QCoro::Task<> {
        co_await std::move(inner);
        *flag = true;
    }(std::move(task), &finished);
    bench::waitUntil([&] { return finished; });
}

QList<RemoteMacRow> devices(int count)
{
    QList<RemoteMacRow> rows;
    RemoteMacRow self{QStringLiteral("self"), QStringLiteral("self-node"), QStringLiteral("Workstation"), QStringLiteral("Mac15,3"),
                      QStringLiteral("15.4"), QStringLiteral("1.0"), true, true, QStringLiteral("orvane-mac")};
    rows << self;
    for (int n = 1; n < count; ++n) {
        const bool pad = n % 10 == 0;
        rows << RemoteMacRow{QStringLiteral("device-%1").arg(n, 4, 10, QLatin1Char('0')), QStringLiteral("node-%1").arg(n),
                             (pad ? QStringLiteral("iPad %1") : QStringLiteral("Mac %1")).arg(n),
                             pad ? QStringLiteral("iPad14,1") : QStringLiteral("Mac15,3"), QStringLiteral("15.4"), QStringLiteral("1.0"), n % 3 != 0,
                             false, pad ? QStringLiteral("orvane-ipad") : QStringLiteral("orvane-mac")};
    }
    return rows;
}

// Every event the change caused handled, and the page drawn.
void settle(QWidget *window)
{
    for (int turn = 0; turn < 3; ++turn) QCoreApplication::processEvents();
    window->repaint();
}

// How long `change` holds the window's thread at most at a time: the change itself with the turn of the
// event loop after it, then each later turn that handles work it left, paints of what changed among them.
double holdOf(QWidget *window, const std::function<void()> &change)
{
    Clock::time_point start = Clock::now();
    change();
    QCoreApplication::processEvents();
    double longest = bench::milliseconds(Clock::now() - start);
    for (int turn = 0; turn < 40; ++turn) {
        start = Clock::now();
        QCoreApplication::processEvents();
        longest = std::max(longest, bench::milliseconds(Clock::now() - start));
    }
    window->repaint();
    return longest;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    applyDesignStyle(app);
    int count = 1000;
    int runs = 10;
    const QStringList arguments = app.arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        bool valid = true;
        if (arguments[i] == QLatin1String("--devices") && i + 1 < arguments.size()) count = arguments[++i].toInt(&valid);
        else if (arguments[i] == QLatin1String("--runs") && i + 1 < arguments.size()) runs = arguments[++i].toInt(&valid);
        else valid = false;
        if (!valid || count < 1 || runs < 1) {
            std::cerr << "usage: bench-remote-macs [--devices N] [--runs N]\n";
            return 2;
        }
    }
    QTemporaryDir root;
    // Signed out, against no service: the page asks the account nothing while it is measured.
    tavrin::TavrinClient client(tavrin::TavrinConfiguration{QStringLiteral("p"), QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("orvane-auth")},
                                tavrin::ClientIdentity(QStringLiteral("com.zembra.Orvane"), QStringLiteral("1.4"), QStringLiteral("140"),
                                                       tavrin::DistributionChannel::direct(), tavrin::ClientPlatform::macos),
                                std::make_shared<const tavrin::URLSessionTransport>(), [] { return true; });
    tavrin::AccountModel::Options options;
    options.device = tavrin::DeviceDescription{QStringLiteral("self"), QStringLiteral("Bench"), QStringLiteral("Linux"), QStringLiteral("en")};
    options.appName = QStringLiteral("Orvane");
    options.openBrowser = tavrin::BrowserSession::opener([](const QUrl &) { return true; });
    tavrin::AccountModel account(std::move(client), std::make_shared<const tavrin::InMemoryAccountStore>(std::nullopt), platform::UserDefaults::inMemory(),
                                 tavrin::AccountModel::Storage(QStringLiteral("Orvane.Bench")), std::move(options));
    OrvaneRemote remote(QUrl::fromLocalFile(root.path()), OrvaneRemote::Mode::live, std::nullopt, std::nullopt, nullptr, [](const QString &) {});
    remote.applyServiceState(tavrin::RemoteServiceState::active({}));
    OrvaneRemoteProbe::nodeState(remote, tavrin::RemoteNodeState::up(QStringLiteral("100.64.0.2"), std::nullopt));
    const QList<RemoteMacRow> listed = devices(count);
    OrvaneRemoteProbe::publishRows(remote, listed);

    // As the settings window holds a category: a resizable scroll area over the page's column.
    QScrollArea window;
    window.setWidgetResizable(true);
    window.setFrameShape(QFrame::NoFrame);
    window.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    window.resize(900, 600);
    window.show();
    settle(&window);

    std::vector<double> opened, refreshed, changed;
    RemoteMacsSettings *page = nullptr;
    int refreshes = 0;
    for (int run = 0; run < runs; ++run) {
        // Opening: the page made and shown with the list there.
        opened.push_back(holdOf(&window, [&] {
            auto *body = new QWidget;
            auto *outer = new QHBoxLayout(body);
            outer->setContentsMargins(24, 0, 24, 24);
            auto *column = new QWidget(body);
            column->setMaximumWidth(AppSettingsView::contentWidth);
            auto *stack = new QVBoxLayout(column);
            stack->setContentsMargins(0, 0, 0, 0);
            page = new RemoteMacsSettings(remote, account, false, [&] { ++refreshes; }, column);
            stack->addWidget(page);
            stack->addStretch(1);
            outer->addWidget(column, 1);
            window.setWidget(body);
        }));

        // Refresh: the same devices listed again.
        refreshed.push_back(holdOf(&window, [&] {
            page->refreshButton()->click();
            OrvaneRemoteProbe::publishRows(remote, QList<RemoteMacRow>(listed));
        }));

        // A peer's change: one device goes offline, then comes back; halfway down the list, scrolled to.
        window.verticalScrollBar()->setValue(window.verticalScrollBar()->maximum() / 2);
        settle(&window);
        for (const bool online : {false, true}) {
            QList<RemoteMacRow> rows = listed;
            rows[count / 2].online = online && listed[count / 2].online;
            changed.push_back(holdOf(&window, [&] { OrvaneRemoteProbe::publishRows(remote, rows); }));
        }
        OrvaneRemoteProbe::publishRows(remote, listed);
        settle(&window);
        window.verticalScrollBar()->setValue(0);
        delete window.takeWidget();
        settle(&window);
    }

    const double goal = 50;
    const double worst = std::max({bench::percentile(opened, 1.0), bench::percentile(refreshed, 1.0), bench::percentile(changed, 1.0)});
    bench::Table table;
    table.add(QStringLiteral("devices of one account"), QString::number(count));
    table.add(QStringLiteral("runs"), QString::number(runs));
    table.add(QStringLiteral("opening the page"), bench::medianAndWorst(opened, 1));
    table.add(QStringLiteral("Refresh, the same list again"), bench::medianAndWorst(refreshed, 1));
    table.add(QStringLiteral("a peer's change"), bench::medianAndWorst(changed, 1));
    table.add(QStringLiteral("refreshes started"), QString::number(refreshes));
    table.add(QStringLiteral("load average"), bench::loadAverage());
    table.print();
    window.close();
    await(remote.stop());
    await(account.shutdown());
    const bool met = worst <= goal;
    std::cout << (met ? "verdict: met" : "verdict: missed") << ", the window held at most " << bench::decimal(worst, 1).toStdString()
              << " ms (goal " << goal << " ms)\n";
    return met ? 0 : 1;
}
