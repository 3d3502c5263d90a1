// The application launched against a private GNOME keyring that is locked, its unlock prompt shown by
// GNOME's own prompter on an X display of the test's own: the window is there while the prompt waits,
// and answering or dismissing the prompt ends the waits of the account, the Sentry link, the notes and the
// sync folder's key, none of which ever called the keyring on the window's thread.
#include "Orvane/App/ZembraServices.h"
#include "SecretServiceSupport.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QScopeGuard>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusObjectPath>
#include <QtDBus/QDBusVariant>
#include <QtCore/QFileInfo>
#include <QtCore/QThread>

#include <algorithm>
#include <memory>

namespace {

// Looks until `done` holds or `seconds` have passed; each look runs other processes, so the bound is time.
template <typename Condition>
bool lookUntil(Condition done, int seconds)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > seconds * 1000) return false;
        QThread::msleep(20);
    }
    return true;
}

// Looks until `done` holds, as long as `progress` keeps changing: the bound counts `seconds` from its last
// change, so an application that a busy machine starts slowly but that keeps logging is waited for.
template <typename Condition, typename Progress>
bool lookWhileProgressing(Condition done, Progress progress, int seconds)
{
    QElapsedTimer clock;
    clock.start();
    auto last = progress();
    while (!done()) {
        if (auto now = progress(); now != last) {
            last = std::move(now);
            clock.restart();
        } else if (clock.elapsed() > seconds * 1000) {
            return false;
        }
        QThread::msleep(20);
    }
    return true;
}

class LockedKeyringLaunchTest : public testing_support::SecretServiceFixture {
protected:
    void SetUp() override
    {
        SecretServiceFixture::SetUp();
        if (HasFatalFailure()) return;
        m_display.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-noreset"), QStringLiteral("-screen"),
                                                 QStringLiteral("0"), QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        ASSERT_TRUE(m_display.waitForStarted()) << "Xvfb (scripts/setup installs it)";
        QByteArray number;
        while (!number.contains('\n') && m_display.waitForReadyRead(60'000)) number += m_display.readAllStandardOutput();
        ASSERT_FALSE(number.trimmed().isEmpty());
        m_displayName = QLatin1Char(':') + QString::fromLatin1(number.trimmed());

        // While the keyring is unlocked: notes with their key, a signed-in account, a Sentry connection and a
        // sync folder with its key, all kept there. Then the keyring is locked.
        runHelper(QStringLiteral(CONTENT_WINDOW_HELPER_PATH), {QStringLiteral("type"), dataRoot(), QStringLiteral("green")}, "quit");
        // The application's account item is its device's (the tests' services are a stand-in's): the device
        // is named before the launch.
        const QString device = QStringLiteral("LockedKeyringLaunchDevice") + QString(18, QLatin1Char('x'));
        QDir().mkpath(dataRoot());
        QFile named(QDir(dataRoot()).filePath(QLatin1String(orvane::ZembraServices::standInDeviceFileName)));
        ASSERT_TRUE(named.open(QIODevice::WriteOnly));
        named.write(device.toLatin1() + '\n');
        named.close();
        runHelper(QStringLiteral(ACCOUNT_STORE_HELPER_PATH),
                  {path("helper-defaults.json"), QStringLiteral("signed-in"), QStringLiteral("com.zembra.Orvane.standin-%1.account").arg(device)}, "saved=1");
        runHelper(QStringLiteral(SENTRY_STORE_HELPER_PATH), {QStringLiteral("save"), QStringLiteral("7"), QStringLiteral("sentry-token")}, "saved");
        runHelper(QStringLiteral(SYNC_TRANSPORT_HELPER_PATH), {QStringLiteral("folder"), syncFolder()}, "account=");
        if (HasFatalFailure()) return;
        restartKeyring(false);

        m_prompter.setProcessEnvironment(graphicalEnvironment());
        m_prompter.start(QStringLiteral("/usr/libexec/gcr-prompter"), {});
        ASSERT_TRUE(m_prompter.waitForStarted()) << "gcr-prompter (installed with gnome-keyring)";
        ASSERT_TRUE(lookUntil([&] { return nameOnBus("org.gnome.keyring.SystemPrompter"); }, 60));
    }
    void TearDown() override
    {
        if (m_application.state() != QProcess::NotRunning) {
            m_application.terminate();
            if (!m_application.waitForFinished(30'000)) m_application.kill();
            m_application.waitForFinished();
        }
        for (QProcess *process : {&m_prompter, &m_display}) {
            if (process->state() == QProcess::NotRunning) continue;
            process->kill();
            process->waitForFinished();
        }
        SecretServiceFixture::TearDown();
    }

    // Runs a helper on the test's bus and keyring; its output, which must hold `expected`.
    QByteArray runHelper(const QString &program, const QStringList &arguments, const char *expected)
    {
        QProcess helper;
        helper.setProcessEnvironment(environment(m_address));
        helper.start(program, arguments);
        // Far below the five minutes a prompt nobody answers may stay open.
        EXPECT_TRUE(helper.waitForFinished(120'000)) << program.toStdString();
        const QByteArray output = helper.readAllStandardOutput();
        EXPECT_EQ(helper.exitCode(), 0) << helper.readAllStandardError().toStdString();
        EXPECT_TRUE(output.contains(expected)) << program.toStdString() << ": " << output.toStdString();
        return output;
    }

    QString dataRoot() const { return path("data"); }
    QString syncFolder() const { return path("sync-folder"); }
    QString applicationLog() const { return path("application.log"); }
    QProcessEnvironment graphicalEnvironment() const
    {
        QProcessEnvironment graphical = environment(m_address);
        graphical.insert(QStringLiteral("DISPLAY"), m_displayName);
        graphical.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        graphical.insert(QStringLiteral("ORVANE_DATA_ROOT"), dataRoot());
        graphical.insert(QStringLiteral("ORVANE_SYNC_FOLDER"), syncFolder());
        return graphical;
    }
    bool nameOnBus(const char *name)
    {
        QProcess ask;
        ask.setProcessEnvironment(environment(m_address));
        ask.start(QStringLiteral("dbus-send"), {QStringLiteral("--session"), QStringLiteral("--print-reply"), QStringLiteral("--dest=org.freedesktop.DBus"),
                                                QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
                                                QStringLiteral("string:") + QLatin1String(name)});
        // dbus-send ends by itself, however slowly a busy machine runs it.
        ask.waitForFinished(-1);
        return ask.readAllStandardOutput().contains("boolean true");
    }
    // The first shown window whose title matches, or nothing.
    QString shownWindow(const QString &title)
    {
        QProcess search;
        search.setProcessEnvironment(graphicalEnvironment());
        search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), title});
        search.waitForFinished(-1);
        return QString::fromLatin1(search.readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0).trimmed();
    }
    void xdotool(const QStringList &arguments)
    {
        QProcess tool;
        tool.setProcessEnvironment(graphicalEnvironment());
        tool.start(QStringLiteral("xdotool"), arguments);
        ASSERT_TRUE(tool.waitForFinished(-1));
    }
    QString logText() const
    {
        QFile file(applicationLog());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // The lines the models write once they read what they keep in the keyring.
    static QStringList readLines()
    {
        return {QStringLiteral("Account read from the keyring: signed in = true"), QStringLiteral("Sentry connections read: 1"),
                QStringLiteral("Notes and tasks are open: 1 notes of 1 projects"), QStringLiteral("Sync folder key read")};
    }
    // The lines they write once they found the keyring locked: each with the sentence the window shows.
    static QStringList lockedLines()
    {
        return {QStringLiteral("Account not read: The keyring is locked. Unlock it, and the account is read again."),
                QStringLiteral("Sentry connections not read: The keyring is locked. Unlock it, and the Sentry connections are read again."),
                QStringLiteral("The keyring is locked. Unlock it, then choose Try Again."),
                QStringLiteral("Sync folder key not read: The keyring is locked. Unlock it, and sync reads the sync folder's key again.")};
    }
    // How many of `lines` the log holds.
    int linesLogged(const QStringList &lines)
    {
        const QString log = logText();
        return int(std::count_if(lines.cbegin(), lines.cend(), [&](const QString &line) { return log.contains(line); }));
    }
    // What the secret store logs for a call made on the application's thread.
    static QString callOnTheWindowsThread() { return QStringLiteral("was made on the application's thread"); }

    void answerPrompt(const QString &prompt)
    {
        xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), prompt});
        xdotool({QStringLiteral("type"), QStringLiteral("--window"), prompt, QStringLiteral("scratch password")});
        xdotool({QStringLiteral("key"), QStringLiteral("--window"), prompt, QStringLiteral("Return")});
    }

    // Unlocks the login keyring as the desktop's keyring manager does: with its password, through the
    // keyring daemon's own interface, on a connection of the test's own. The service signals the change
    // as it does for any unlock; no prompt is asked for, so none can be dismissed at once by a prompter
    // still ending the one before (as gcr's does on a busy machine).
    void unlockThroughTheService()
    {
        const QString name = QStringLiteral("keyring-manager");
        QDBusConnection bus = QDBusConnection::connectToBus(m_address, name);
        const auto disconnect = qScopeGuard([&] { QDBusConnection::disconnectFromBus(name); });
        ASSERT_TRUE(bus.isConnected()) << bus.lastError().message().toStdString();
        const QString service = QStringLiteral("org.freedesktop.secrets");
        const QString root = QStringLiteral("/org/freedesktop/secrets");
        QDBusMessage open = QDBusMessage::createMethodCall(service, root, QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("OpenSession"));
        open << QStringLiteral("plain") << QVariant::fromValue(QDBusVariant(QString()));
        const QDBusMessage opened = bus.call(open, QDBus::Block, 120'000);
        ASSERT_EQ(opened.type(), QDBusMessage::ReplyMessage) << opened.errorMessage().toStdString();
        ASSERT_EQ(opened.arguments().size(), 2);
        const QDBusObjectPath session = opened.arguments().at(1).value<QDBusObjectPath>();
        // The password as a Secret Service secret: (session, parameters, value, content type).
        QDBusArgument secret;
        secret.beginStructure();
        secret << session << QByteArray() << QByteArray("scratch password") << QStringLiteral("text/plain");
        secret.endStructure();
        QDBusMessage unlock = QDBusMessage::createMethodCall(service, root, QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
                                                             QStringLiteral("UnlockWithMasterPassword"));
        unlock << QVariant::fromValue(QDBusObjectPath(root + QStringLiteral("/collection/login"))) << QVariant::fromValue(secret);
        const QDBusMessage unlocked = bus.call(unlock, QDBus::Block, 120'000);
        ASSERT_EQ(unlocked.type(), QDBusMessage::ReplyMessage) << unlocked.errorMessage().toStdString();
        ASSERT_FALSE(keyringLocked());
    }

    // Quits the application and reads the notes it leaves: the note typed before the launch, whole.
    void quitAndReadTheNote()
    {
        m_application.terminate();
        ASSERT_TRUE(m_application.waitForFinished(60'000)) << logText().toStdString();
        EXPECT_EQ(m_application.exitCode(), 0) << logText().toStdString();
        const QByteArray read = runHelper(QStringLiteral(CONTENT_WINDOW_HELPER_PATH), {QStringLiteral("read"), dataRoot()}, "ready=true");
        EXPECT_TRUE(read.contains("body=Plan green\n")) << read.toStdString();
    }

    // Launches the application and sees its window beside the unlock prompt, which still waits; the
    // prompt's window, or nothing.
    QString launchUntilPrompted()
    {
        QElapsedTimer clock;
        clock.start();
        m_application.setProcessEnvironment(graphicalEnvironment());
        m_application.setStandardOutputFile(applicationLog());
        m_application.setStandardErrorFile(applicationLog(), QIODevice::Append);
        m_application.start(QStringLiteral(ORVANE_EXECUTABLE_PATH), {});
        EXPECT_TRUE(m_application.waitForStarted());

        QString prompt;
        QString window;
        const bool both = lookWhileProgressing([&] {
            if (prompt.isEmpty()) prompt = shownWindow(QStringLiteral("^Unlock Login Keyring$"));
            if (window.isEmpty()) window = shownWindow(QStringLiteral("^Orvane$"));
            return !prompt.isEmpty() && !window.isEmpty();
        }, [&] { return QFileInfo(applicationLog()).size(); }, 60);
        EXPECT_TRUE(both) << "prompt " << prompt.toStdString() << ", window " << window.toStdString() << "\n" << logText().toStdString();
        if (!both) return QString();
        std::printf("window shown %lld ms after launch\n", static_cast<long long>(clock.elapsed()));
        // The prompt is still open: nothing waited on it before the window was shown.
        EXPECT_EQ(linesLogged(readLines()), 0);
        EXPECT_EQ(linesLogged(lockedLines()), 0);
        EXPECT_FALSE(shownWindow(QStringLiteral("^Unlock Login Keyring$")).isEmpty());
        return prompt;
    }

    // Answers or dismisses the prompt and waits for every model to be done with the keyring.
    void launchAndAnswer(bool answer)
    {
        const QString prompt = launchUntilPrompted();
        ASSERT_FALSE(prompt.isEmpty());
        if (answer) {
            answerPrompt(prompt);
        } else {
            // A key sent while a busy prompter is still mapping its window may be lost: Escape again
            // until this prompt's window is gone (a second prompt would be another window).
            bool gone = false;
            for (int attempt = 0; attempt < 12 && !gone; ++attempt) {
                xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), prompt});
                xdotool({QStringLiteral("key"), QStringLiteral("--window"), prompt, QStringLiteral("Escape")});
                gone = lookUntil([&] { return shownWindow(QStringLiteral("^Unlock Login Keyring$")) != prompt; }, 5);
            }
            ASSERT_TRUE(gone) << logText().toStdString();
        }
        QElapsedTimer since;
        since.start();
        const QStringList ended = answer ? readLines() : lockedLines();
        // Far below the five minutes a prompt nobody answers may stay open.
        ASSERT_TRUE(lookUntil([&] { return linesLogged(ended) == ended.size(); }, 60)) << logText().toStdString();
        std::printf("every wait ended %lld ms after the prompt was %s\n", static_cast<long long>(since.elapsed()), answer ? "answered" : "dismissed");
        EXPECT_EQ(linesLogged(answer ? lockedLines() : readLines()), 0) << logText().toStdString();
        EXPECT_EQ(logText().count(QLatin1String("Unlock Login Keyring")), 0);
        // One prompt for all four: none is shown again.
        EXPECT_TRUE(shownWindow(QStringLiteral("^Unlock Login Keyring$")).isEmpty());
    }

    QProcess m_display;
    QString m_displayName;
    QProcess m_prompter;
    QProcess m_application;
};

TEST_F(LockedKeyringLaunchTest, TheWindowShowsWhileThePromptWaitsAndAnsweringItOpensTheAccountSentryNotesAndSync)
{
    launchAndAnswer(true);
    EXPECT_FALSE(logText().contains(callOnTheWindowsThread())) << logText().toStdString();
    quitAndReadTheNote();
}

TEST_F(LockedKeyringLaunchTest, DismissingThePromptLeavesEveryModelLockedAtOnceAndUnlockingReadsThemAll)
{
    launchAndAnswer(false);
    if (HasFatalFailure()) return;
    unlockThroughTheService();
    if (HasFatalFailure()) return;
    QElapsedTimer since;
    since.start();
    ASSERT_TRUE(lookUntil([&] { return linesLogged(readLines()) == readLines().size(); }, 60)) << logText().toStdString();
    std::printf("every model read again %lld ms after the keyring was unlocked\n", static_cast<long long>(since.elapsed()));
    EXPECT_FALSE(logText().contains(callOnTheWindowsThread())) << logText().toStdString();
    quitAndReadTheNote();
}

// A Secret Service may signal a change of the keyring while it is still locked and none once it is
// unlocked (or signal the unlock before its keyring says so): the change that read locked is looked at
// again, and every model reads once the keyring is unlocked. Here the service is started again with its
// password, which unlocks the keyring and signals nothing.
TEST_F(LockedKeyringLaunchTest, AChangeThatStillReadsLockedIsLookedAtAgainAndEveryModelReadsOnceTheKeyringIsUnlocked)
{
    launchAndAnswer(false);
    if (HasFatalFailure()) return;
    const QString collection = QStringLiteral("/org/freedesktop/secrets/collection/login");
    testing_support::BusMonitor monitor(environment(m_address),
                                        {QStringLiteral("type='method_call',interface='org.freedesktop.DBus.Properties',member='Get',path='%1'").arg(collection)});
    ASSERT_TRUE(monitor.listen()) << "dbus-monitor (installed with dbus): " << monitor.shown().toStdString();
    const auto looks = [&] { return int(monitor.shownSoFar().count("string \"Locked\"")); };
    const int looksBefore = looks();
    // Locking the locked keyring signals a change: the application looks, and reads it still locked.
    QProcess lock;
    lock.setProcessEnvironment(environment(m_address));
    lock.start(QStringLiteral("dbus-send"), {QStringLiteral("--session"), QStringLiteral("--print-reply"), QStringLiteral("--dest=org.freedesktop.secrets"),
                                             QStringLiteral("/org/freedesktop/secrets"), QStringLiteral("org.freedesktop.Secret.Service.Lock"),
                                             QStringLiteral("array:objpath:") + collection});
    ASSERT_TRUE(lock.waitForFinished(-1));
    ASSERT_EQ(lock.exitCode(), 0) << lock.readAllStandardError().toStdString();
    ASSERT_TRUE(lookUntil([&] { return looks() > looksBefore; }, 60)) << monitor.shown().toStdString();
    // The keyring unlocked without a change signalled: the service started again with its password.
    restartKeyring(true);
    if (HasFatalFailure()) return;
    ASSERT_FALSE(keyringLocked());
    ASSERT_TRUE(lookUntil([&] { return linesLogged(readLines()) == readLines().size(); }, 60)) << logText().toStdString();
    EXPECT_FALSE(logText().contains(callOnTheWindowsThread())) << logText().toStdString();
    quitAndReadTheNote();
}

// After the prompt was dismissed, the keyring is unlocked in a way that signals nothing at all (the
// service started again with its password, no change of any keyring said): the application looks at the
// keyring on a schedule of its own while anything reads locked, and every model reads within seconds.
TEST_F(LockedKeyringLaunchTest, AfterADismissedPromptAnUnlockThatSignalsNothingIsReadByEveryModelWithinSeconds)
{
    launchAndAnswer(false);
    if (HasFatalFailure()) return;
    testing_support::BusMonitor monitor(environment(m_address), {QStringLiteral("type='signal',interface='org.freedesktop.Secret.Service'")});
    ASSERT_TRUE(monitor.listen()) << "dbus-monitor (installed with dbus): " << monitor.shown().toStdString();
    restartKeyring(true);
    if (HasFatalFailure()) return;
    ASSERT_FALSE(keyringLocked());
    QElapsedTimer since;
    since.start();
    ASSERT_TRUE(lookUntil([&] { return linesLogged(readLines()) == readLines().size(); }, 60)) << logText().toStdString();
    std::printf("every model read again %lld ms after the keyring was unlocked without a signal\n", static_cast<long long>(since.elapsed()));
    EXPECT_FALSE(monitor.shownSoFar().contains("CollectionChanged")) << "no keyring's change was signalled";
    // Nothing asked for the password again.
    EXPECT_TRUE(shownWindow(QStringLiteral("^Unlock Login Keyring$")).isEmpty());
    EXPECT_FALSE(logText().contains(callOnTheWindowsThread())) << logText().toStdString();
    quitAndReadTheNote();
}

// Quitting while the prompt waits takes the prompt down and quits: nothing waits on the user.
TEST_F(LockedKeyringLaunchTest, QuittingWhileThePromptWaitsDismissesItAndQuits)
{
    ASSERT_FALSE(launchUntilPrompted().isEmpty());
    // A termination signal quits as Ctrl+Q does.
    m_application.terminate();
    // Far below the five minutes a prompt nobody answers may stay open.
    ASSERT_TRUE(m_application.waitForFinished(60'000)) << logText().toStdString();
    EXPECT_EQ(m_application.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_application.exitCode(), 0) << logText().toStdString();
    EXPECT_TRUE(lookUntil([&] { return shownWindow(QStringLiteral("^Unlock Login Keyring$")).isEmpty(); }, 60));
}

} // namespace
