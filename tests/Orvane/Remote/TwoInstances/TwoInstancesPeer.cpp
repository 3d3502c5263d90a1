#include "TwoInstancesPeer.h"

#include "Orvane/App/OrvaneApp.h"
#include "Orvane/Components/OvNotice.h"
#include "Orvane/Components/OvStatusBadge.h"
#include "Orvane/Remote/HostDirectoryBrowser.h"
#include "Orvane/Remote/OrvaneRemote.h"
#include "Orvane/Remote/RemoteApprovalPrompt.h"
#include "Orvane/Remote/RemoteWindowHolder.h"
#include "Orvane/RunPanes/RunSummary.h"
#include "Orvane/Terminals/AgentTerminalViewHost.h"
#include "Orvane/Terminals/NewTerminalMenu.h"
#include "Orvane/Terminals/TerminalPane.h"
#include "Orvane/Window/ElidedLabel.h"
#include "Orvane/Window/WorkspaceNavigation.h"
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"
#include "TavrinAccount/AccountStore.h"
#include "TavrinTransport/URLSessionTransport.h"

#include "Orvane/App/AppTestSupport.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QSocketNotifier>
#include <QtCore/QTextStream>
#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtGui/QPainter>
#include <QtWidgets/QPushButton>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace two_instances {

using namespace orvane;
using namespace std::chrono_literals;

namespace {

// Lets the event loop run until `done` holds or a minute has passed.
template <typename Condition>
bool waitUntil(Condition done, std::chrono::milliseconds limit = 60s)
{
    const QDeadlineTimer deadline(limit);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// Lets the event loop run until `done` holds, as long as `progress` keeps changing: the bound counts from
// its last change, so work that a busy machine does slowly is never cut short, while work that stops
// still ends the wait. A change is told on standard output at most once a second ("progress", a line the
// test's side passes over), so the test's wait for the answer follows it too.
template <typename Condition, typename Progress>
bool waitWhileProgressing(Condition done, Progress progress, std::chrono::milliseconds perChange = 60s)
{
    auto last = progress();
    QDeadlineTimer deadline(perChange);
    QElapsedTimer told;
    told.start();
    bool untold = false;
    while (!done()) {
        if (auto now = progress(); now != last) {
            last = std::move(now);
            deadline.setRemainingTime(perChange);
            untold = true;
        } else if (deadline.hasExpired()) {
            return false;
        }
        if (untold && told.elapsed() >= 1000) {
            std::printf("progress\n");
            std::fflush(stdout);
            told.restart();
            untold = false;
        }
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

class Peer {
public:
    Peer(QString name, QString root, QString services, QString token)
        : m_name(std::move(name)), m_root(std::move(root)), m_services(std::move(services)), m_token(std::move(token))
    {
    }

    void start()
    {
        QDir().mkpath(m_root);
        const QString developer = m_root + QStringLiteral("/../developer-") + m_name;
        QDir().mkpath(developer);
        const nlohmann::json preferences = {{"developerDirectory", QDir(developer).canonicalPath().toStdString()},
                                            {"derivedDataLocation", (m_root + QStringLiteral("/DerivedData")).toStdString()}};
        QFile file(m_root + QStringLiteral("/preferences.json"));
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray::fromStdString(preferences.dump()));
        file.close();

        LaunchMaintenance maintenance;
        maintenance.storageRoot = m_root;
        OrvaneApp::Options options;
        options.arguments = {QStringLiteral("orvane")};
        options.modelServices = AppServices::live(BringForwardTiming{5, 1ms});
        options.handlesTerminationSignals = false;
        options.delegateSeams.startResponsivenessMonitor = [] {};
        options.delegateSeams.terminate = [] { QCoreApplication::exit(0); };
        options.crashReporting = &m_crashReporting;
        options.contentKeys = ContentKeyStore::inMemory();
        options.interfaceDefaults = platform::UserDefaults(m_root + QStringLiteral("/../config-") + m_name + QStringLiteral("/defaults.json"));
        options.serviceParts.standIn = m_services;
        // One account of the stand-in, signed in on a device of this machine's own.
        options.serviceParts.account = [name = m_name, token = m_token](const tavrin::TavrinConfiguration &configuration, AccountModel::BrowserOpener) {
            tavrin::TavrinClient client(configuration, tavrin::ClientIdentity(platform::Bundle::main(), tavrin::ClientIdentity::channelInfoKey()),
                                        std::make_shared<const tavrin::URLSessionTransport>(), [] { return true; });
            AccountModel::Options account;
            account.device = tavrin::DeviceDescription{peerDeviceID(name), QStringLiteral("Test ") + name,
                                                       QStringLiteral("Linux"), QStringLiteral("en_US")};
            account.appName = QStringLiteral("Orvane");
            account.openBrowser = [](QUrl, QString, platform::Cancellation) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
            auto made = std::make_unique<AccountModel>(std::move(client), std::make_shared<const tavrin::InMemoryAccountStore>(),
                                                       platform::UserDefaults::inMemory(), AccountModel::Storage(QStringLiteral("Orvane.Tavrin")),
                                                       std::move(account));
            made->persist(tavrin::StoredAccount{accountID, token, {}, {}, {}});
            return made;
        };
        m_app = std::make_unique<OrvaneApp>(maintenance, std::move(options));
        m_app->show();
        // At its default size, as on a screen with room for it (the offscreen one is smaller): a terminal
        // as wide as a person's, whose prompt and typed line share a row.
        m_app->window()->resize(MainWindow::defaultSize);
        QApplication::setActiveWindow(m_app->window());
    }

    // One command; its answer line without "ok "/"error ".
    bool handle(const QString &line, QString *answer)
    {
        const QString command = line.section(QLatin1Char(' '), 0, 0);
        const QString argument = line.section(QLatin1Char(' '), 1);
        OrvaneRemote &remote = m_app->services().remote();
        if (command == QLatin1String("started")) {
            if (!waitWhileProgressing([&] { return m_app->startupFinished(); }, [&] { return app_testing::startupProgress(*m_app); })) {
                const auto [steps, logged] = app_testing::startupProgress(*m_app);
                return fail(answer, QStringLiteral("the start-up did not finish: it stopped after step %1, its last line \"%2\"")
                                        .arg(m_app->startupSteps().value(steps - 1))
                                        .arg(logged ? logged->message : QString()));
            }
            *answer = remote.computerName();
            return true;
        }
        if (command == QLatin1String("open")) {
            // Added as the Open command adds a project, then selected.
            OrvaneAppModel &model = m_app->model();
            const QString name = QFileInfo(argument).completeBaseName();
            model.addProject(QUrl::fromLocalFile(argument));
            std::optional<QUuid> added;
            waitUntil([&] {
                for (const CatalogEntry &entry : model.projects())
                    if (entry.container.displayName() == name) added = entry.id;
                return added.has_value();
            }, 30s);
            if (!added) return fail(answer, QStringLiteral("not opened: ") + name + QStringLiteral("; ") + projectNames(model));
            model.selectProject(*added);
            waitUntil([&] { return selectedName(model) == name; }, 10s);
            *answer = projectNames(model);
            return true;
        }
        if (command == QLatin1String("host")) {
            if (!waitUntil([&] { return remote.nodeState() && remote.nodeState()->isUp(); }))
                return fail(answer, QStringLiteral("the node is not up; ") + remote.listState().displayText());
            remote.setHostingEnabled(true);
            if (!waitUntil([&] { return remote.listening(); })) return fail(answer, QStringLiteral("not listening"));
            std::fprintf(stderr, "peer %s listens on %s\n", qPrintable(m_name), qPrintable(remote.nodeState()->ipv4().value_or(QString())));
            *answer = QStringLiteral("listening");
            return true;
        }
        if (command == QLatin1String("connect")) {
            // The other machine's row, once the account's peer list names it online.
            std::optional<RemoteMacRow> other;
            const bool listed = waitUntil(
                [&] {
                if (!remote.nodeState() || !remote.nodeState()->isUp()) return false;
                testing_support::waitFor(remote.refreshMacs());
                for (const RemoteMacRow &row : remote.rows())
                    if (!row.isSelf && row.canConnect() && row.online) other = row;
                return other.has_value();
            },
                30s);
            if (!listed) {
                QStringList rows;
                for (const RemoteMacRow &row : remote.rows())
                    rows << QStringLiteral("%1/%2/%3 online=%4 self=%5").arg(row.title, row.appID, row.deviceID).arg(row.online).arg(row.isSelf);
                return fail(answer, QStringLiteral("no other machine is listed; ") + remote.listState().displayText() + QStringLiteral("; rows: ") +
                                        rows.join(QStringLiteral(", ")) + QStringLiteral("; this node: ") +
                                        (remote.nodeState() ? remote.nodeState()->ipv4().value_or(QString()) : QString()));
            }
            m_sessions.push_back(remote.connect(*other));
            *answer = other->title;
            return true;
        }
        if (command == QLatin1String("approve")) {
            RemoteApprovalPrompt &prompt = remote.approvalPrompt();
            if (!waitUntil([&] { return prompt.alert() && prompt.alert()->isVisible(); })) return fail(answer, QStringLiteral("nobody asked"));
            const QString asked = prompt.alert()->text();
            auto *approve = prompt.alert()->findChild<QPushButton *>(QStringLiteral("remote-approval-approve"));
            if (!approve) return fail(answer, QStringLiteral("no Approve button"));
            approve->click();
            *answer = asked;
            return true;
        }
        if (command == QLatin1String("mirror")) {
            if (!waitUntil([&] { return m_app->remoteWindows().session() && m_app->remoteWindows().session()->model->ready(); }))
                return fail(answer, QStringLiteral("no mirror; ") + remote.notice().value_or(QString()));
            *answer = projectNames(*m_app->remoteWindows().session()->model);
            return true;
        }
        if (command == QLatin1String("banner")) {
            // The banner as the window shows it, once it reads as expected (or whatever it shows then).
            QString shown;
            waitUntil([&] { return (shown = banner()) == argument; }, 20s);
            *answer = shown;
            return true;
        }
        if (command == QLatin1String("selected")) {
            // This machine's own selection, once it is the one named.
            waitUntil([&] { return selectedName(m_app->model()) == argument; }, 20s);
            *answer = selectedName(m_app->model());
            return true;
        }
        if (command == QLatin1String("select")) {
            // Chosen in the window's model, the mirror's while mirroring, as the project list does.
            OrvaneAppModel &model = m_app->effectiveModel();
            for (const CatalogEntry &entry : model.projects())
                if (entry.container.displayName() == argument) model.selectProject(entry.id);
            *answer = argument;
            return true;
        }
        if (command == QLatin1String("mirror-selected")) {
            const auto &session = m_app->remoteWindows().session();
            if (!session) return fail(answer, QStringLiteral("no mirror"));
            waitUntil([&] { return selectedName(*session->model) == argument; }, 20s);
            *answer = selectedName(*session->model);
            return true;
        }
        if (command == QLatin1String("disconnect")) {
            // As the banner's button does on the controlling side.
            remote.disconnect();
            if (!waitUntil([&] { return !m_app->remoteWindows().session(); }, 20s)) return fail(answer, QStringLiteral("still mirroring"));
            *answer = QStringLiteral("disconnected");
            return true;
        }
        if (command == QLatin1String("browse")) {
            // Adding a project as the window's File menu does: in a controlling window the host's folders
            // are browsed. The folder shown and its entries, once the host answered.
            m_app->effectiveModel().chooseProjects({});
            HostDirectoryBrowser *sheet = nullptr;
            if (!waitUntil([&] { return (sheet = hostSheet()) && !sheet->loading() && !sheet->path().isEmpty(); }, 20s))
                return fail(answer, QStringLiteral("no host folder shown"));
            QStringList names;
            for (const RemoteDirectoryEntry &entry : sheet->entries()) names << entry.name;
            *answer = sheet->path() + QStringLiteral(": ") + names.join(QLatin1Char(','));
            return true;
        }
        if (command == QLatin1String("picture")) {
            // "PATH WIDTH HEIGHT": the window at that size as a PNG, an open host folder sheet centred on it
            // as the desktop shows a window-modal dialog.
            const QStringList parts = argument.split(QLatin1Char(' '));
            if (parts.size() != 3) return fail(answer, QStringLiteral("picture PATH WIDTH HEIGHT"));
            m_app->window()->resize(parts[1].toInt(), parts[2].toInt());
            waitUntil([] { return false; }, 500ms);
            QPixmap picture = m_app->window()->grab();
            if (HostDirectoryBrowser *sheet = hostSheet(); sheet && sheet->isVisible()) {
                QPainter painter(&picture);
                const QPixmap drawn = sheet->grab();
                const QRect place(QPoint((picture.width() - drawn.width()) / 2, (picture.height() - drawn.height()) / 2), sheet->size());
                painter.drawPixmap(place.topLeft(), drawn);
                // The desktop's frame, which no window manager draws here: the text colour, faint.
                QColor edge = sheet->palette().color(QPalette::WindowText);
                edge.setAlphaF(0.3f);
                painter.setPen(edge);
                painter.drawRect(place.adjusted(-1, -1, 0, 0));
            }
            if (!picture.save(parts[0], "PNG")) return fail(answer, QStringLiteral("not saved: ") + parts[0]);
            *answer = parts[0];
            return true;
        }
        if (command == QLatin1String("build")) {
            // The window's Build and Run button, pressed once it can be.
            QAbstractButton *button = nullptr;
            if (!waitUntil([&] { return (button = shown<QAbstractButton>(QStringLiteral("build-run-button"))) && button->isEnabled(); }))
                return fail(answer, QStringLiteral("Build and Run cannot be pressed; ") + m_app->effectiveModel().readinessMessage().value_or(QString()));
            button->click();
            *answer = QStringLiteral("pressed");
            return true;
        }
        if (command == QLatin1String("stop")) {
            // The run summary's Stop button, pressed once it can be.
            QAbstractButton *button = nullptr;
            if (!waitUntil([&] { return (button = shown<QAbstractButton>(QStringLiteral("stop-button"))) && button->isEnabled(); }))
                return fail(answer, QStringLiteral("Stop cannot be pressed; ") + runLine());
            button->click();
            *answer = QStringLiteral("pressed");
            return true;
        }
        if (command == QLatin1String("run-state")) {
            // The run as the window shows it, once it begins with the text given (or whatever it shows then).
            QString shown;
            waitUntil([&] { return (shown = runLine()).startsWith(argument); });
            *answer = shown;
            return true;
        }
        if (command == QLatin1String("shell")) {
            // The "+" beside the terminal tabs, its Shell row chosen; then the new tab's pane, once it shows.
            NewTerminalMenu *plus = nullptr;
            if (!waitUntil([&] { return (plus = shown<NewTerminalMenu>(QStringLiteral("new-terminal-button"), false)) && plus->isEnabled(); }))
                return fail(answer, QStringLiteral("no new terminal button"));
            const QList<QUuid> before = tabIDs();
            plus->popup()->popup(plus->mapToGlobal(QPoint(0, plus->height())));
            QAction *shell = plus->popup()->findChild<QAction *>(QStringLiteral("new-terminal-shell"));
            if (!shell) return fail(answer, QStringLiteral("no Shell row"));
            shell->trigger();
            plus->popup()->close();
            TerminalPane *pane = nullptr;
            if (!waitUntil([&] { return (pane = shownTerminal()) && !before.contains(pane->tabID()); }))
                return fail(answer, QStringLiteral("no new terminal shows; ") + m_app->effectiveModel().errorMessage().value_or(QString()));
            // Typed keys reach a shell only once it runs: its prompt is on the screen first.
            if (!waitUntil([&] { return !screenLines(*pane).join(QString()).trimmed().isEmpty(); }))
                return fail(answer, QStringLiteral("the terminal shows nothing"));
            *answer = pane->tab().title;
            return true;
        }
        if (command == QLatin1String("type")) {
            // Keys into the shown terminal's view, then Return.
            TerminalPane *pane = shownTerminal();
            if (!pane) return fail(answer, QStringLiteral("no terminal shows"));
            AgentTerminalViewHost &view = pane->controller().view();
            const auto echoed = [&] { return screenLines(*pane).join(QLatin1Char('\n')).contains(argument); };
            QTest::keyClicks(&view, argument);
            // A shell that is still setting up its line editor as the first keys arrive may discard
            // them (bash does, now and then): keys it has not echoed are typed once more.
            if (!waitUntil(echoed, 10s)) {
                QTest::keyClicks(&view, argument);
                if (!waitUntil(echoed)) return fail(answer, QStringLiteral("the shell does not echo what is typed"));
            }
            QTest::keyClick(&view, Qt::Key_Return);
            // The line given to a shell that was still setting up its line editor may also go after its
            // echo (bash then shows a bare prompt): given once more when it is no longer on the screen.
            const auto ran = [&] {
                const QStringList lines = screenLines(*pane);
                for (qsizetype at = lines.size() - 1; at >= 0; --at)
                    if (lines[at].contains(argument))
                        return std::any_of(lines.begin() + at + 1, lines.end(), [](const QString &line) { return !line.trimmed().isEmpty(); });
                return false;
            };
            if (!waitUntil(ran, 10s) && !echoed()) {
                QTest::keyClicks(&view, argument);
                if (!waitUntil(echoed)) return fail(answer, QStringLiteral("the shell does not echo what is typed again"));
                QTest::keyClick(&view, Qt::Key_Return);
            }
            *answer = argument;
            return true;
        }
        if (command == QLatin1String("screen")) {
            // A line of the shown terminal's screen, once one reads as given; else the whole screen.
            QStringList lines;
            const bool found = waitUntil([&] {
                TerminalPane *pane = shownTerminal();
                lines = pane ? screenLines(*pane) : QStringList();
                return lines.contains(argument);
            });
            *answer = found ? argument : lines.join(QStringLiteral(" | "));
            return true;
        }
        if (command == QLatin1String("tabs")) {
            // This machine's own terminal tabs.
            QStringList titles;
            for (const ProjectTerminal &tab : m_app->terminals().allTabs()) titles << tab.title;
            *answer = titles.join(QLatin1Char(','));
            return true;
        }
        if (command == QLatin1String("workspace-notice")) {
            // The notice the window's own workspace shows once it mirrors nothing.
            if (!waitUntil([&] { return !m_app->remoteWindows().session(); })) return fail(answer, QStringLiteral("still mirroring"));
            OvNotice *notice = nullptr;
            waitUntil([&] { return (notice = shown<OvNotice>(QStringLiteral("launch-notice"))) && notice->text() == argument; }, 20s);
            *answer = notice ? notice->text() : QString();
            return true;
        }
        if (command == QLatin1String("remote-macs-picture")) {
            // "PATH WIDTH HEIGHT": Settings › Remote Macs at that size as a PNG, once it lists this computer.
            const QStringList parts = argument.split(QLatin1Char(' '));
            if (parts.size() != 3) return fail(answer, QStringLiteral("remote-macs-picture PATH WIDTH HEIGHT"));
            m_app->navigation().setSettingsCategory(SettingsCategory::remote);
            m_app->navigation().setSettingsOpen(true);
            m_app->window()->resize(parts[1].toInt(), parts[2].toInt());
            waitUntil([] { return false; }, 800ms);
            const QPixmap picture = m_app->window()->grab();
            m_app->navigation().setSettingsOpen(false);
            if (!picture.save(parts[0], "PNG")) return fail(answer, QStringLiteral("not saved: ") + parts[0]);
            *answer = parts[0];
            return true;
        }
        if (command == QLatin1String("notice")) {
            // Once the window mirrors nothing: the Remote Macs page's notice as it shows it.
            if (!waitUntil([&] { return !m_app->remoteWindows().session(); })) return fail(answer, QStringLiteral("still mirroring"));
            m_app->navigation().setSettingsCategory(SettingsCategory::remote);
            m_app->navigation().setSettingsOpen(true);
            OvNotice *notice = nullptr;
            waitUntil([&] { return (notice = shown<OvNotice>(QStringLiteral("remote-notice"))) && notice->text() == argument; }, 20s);
            *answer = notice ? notice->text() : QString();
            m_app->navigation().setSettingsOpen(false);
            return true;
        }
        return fail(answer, QStringLiteral("unknown command ") + command);
    }

private:
    static bool fail(QString *answer, const QString &why)
    {
        *answer = why;
        return false;
    }
    static QString selectedName(const OrvaneAppModel &model)
    {
        const std::optional<CatalogEntry> selected = model.selectedProject();
        return selected ? selected->container.displayName() : QString();
    }
    static QString projectNames(const OrvaneAppModel &model)
    {
        QStringList names;
        for (const CatalogEntry &entry : model.projects()) names << entry.container.displayName();
        std::sort(names.begin(), names.end());
        return names.join(QLatin1Char(',')) + QStringLiteral(" selected=") + selectedName(model);
    }
    HostDirectoryBrowser *hostSheet() const
    {
        const QList<HostDirectoryBrowser *> sheets = m_app->window()->findChildren<HostDirectoryBrowser *>();
        return sheets.isEmpty() ? nullptr : sheets.constLast();
    }
    // The window's first widget of that type and name that is on the screen (or merely in the window).
    template <typename Widget>
    Widget *shown(const QString &name, bool visible = true) const
    {
        for (Widget *widget : m_app->window()->findChildren<Widget *>(name))
            if (!visible || widget->isVisible()) return widget;
        return nullptr;
    }
    // "state; title; subtitle; badge; run": the window's run summary over its model's run.
    QString runLine() const
    {
        const OrvaneAppModel &model = m_app->effectiveModel();
        auto *summary = shown<RunSummary>(QStringLiteral("run-summary"));
        if (!summary) return toString(model.activeState()) + QStringLiteral("; no run summary");
        return QStringList{toString(model.activeState()), summary->titleLabel()->text(), summary->subtitleLabel()->fullText(),
                           summary->badge()->isVisible() ? summary->badge()->text() : QString(), model.activeSessionID().value_or(QString())}
            .join(QStringLiteral("; "));
    }
    QList<QUuid> tabIDs()
    {
        QList<QUuid> ids;
        for (const ProjectTerminal &tab : m_app->effectiveTerminals().allTabs()) ids << tab.id;
        return ids;
    }
    TerminalPane *shownTerminal() const { return shown<TerminalPane>(QStringLiteral("terminal-pane")); }
    // The terminal's screen rows as its view draws them.
    static QStringList screenLines(const TerminalPane &pane)
    {
        const AgentTerminalViewHost &view = pane.controller().view();
        view.waitUntilIdle();
        QStringList lines;
        for (int row = 0; row < view.rows(); ++row) lines << view.lineText(row);
        return lines;
    }
    QString banner() const
    {
        for (OvNotice *notice : m_app->window()->findChildren<OvNotice *>())
            if (notice->objectName().startsWith(QLatin1String("remote-")) && notice->isVisible()) return notice->text();
        return QString();
    }

    QString m_name;
    QString m_root;
    QString m_services;
    QString m_token;
    std::shared_ptr<app_testing::RecordingCrashClient> m_crashClient = std::make_shared<app_testing::RecordingCrashClient>();
    CrashReporting m_crashReporting{m_crashClient, [] { return platform::Bundle(); }};
    std::unique_ptr<OrvaneApp> m_app;
    std::vector<platform::ModelTask<>> m_sessions;
};

} // namespace

int runPeer(const QString &name, const QString &dataRoot, const QString &services, const QString &token)
{
    Peer peer(name, dataRoot, services, token);
    peer.start();
    QFile input;
    input.open(stdin, QIODevice::ReadOnly);
    QSocketNotifier notifier(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &notifier, [&] {
        notifier.setEnabled(false);
        const QByteArray line = input.readLine();
        if (line.isEmpty()) {
            // The test ended or was killed: leave at once, as a killed copy would.
            std::fflush(stdout);
            ::_exit(0);
        }
        QString answer;
        const bool done = peer.handle(QString::fromUtf8(line).trimmed(), &answer);
        std::printf("%s %s\n", done ? "ok" : "error", answer.toUtf8().constData());
        std::fflush(stdout);
        notifier.setEnabled(true);
    });
    return QCoreApplication::exec();
}

} // namespace two_instances
