// The application launched against a private GNOME keyring that is locked, its unlock prompt shown by
// GNOME's own prompter on an X display of the test's own: the window is there while the prompt waits,
// and answering or dismissing the prompt ends the waits of the account, the Sentry link and the notes.
#include "SecretServiceSupport.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>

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

        // Notes with a key in the keyring, written while it is unlocked; then the keyring is locked.
        QProcess notes;
        notes.setProcessEnvironment(environment(m_address));
        notes.start(QStringLiteral(CONTENT_WINDOW_HELPER_PATH), {QStringLiteral("type"), dataRoot(), QStringLiteral("green")});
        ASSERT_TRUE(notes.waitForFinished(120'000));
        ASSERT_EQ(notes.exitCode(), 0) << notes.readAllStandardError().toStdString();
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

    QString dataRoot() const { return path("data"); }
    QString applicationLog() const { return path("application.log"); }
    QProcessEnvironment graphicalEnvironment() const
    {
        QProcessEnvironment graphical = environment(m_address);
        graphical.insert(QStringLiteral("DISPLAY"), m_displayName);
        graphical.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        graphical.insert(QStringLiteral("ORVANE_DATA_ROOT"), dataRoot());
        return graphical;
    }
    bool nameOnBus(const char *name)
    {
        QProcess ask;
        ask.setProcessEnvironment(environment(m_address));
        ask.start(QStringLiteral("dbus-send"), {QStringLiteral("--session"), QStringLiteral("--print-reply"), QStringLiteral("--dest=org.freedesktop.DBus"),
                                                QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
                                                QStringLiteral("string:") + QLatin1String(name)});
        ask.waitForFinished(10'000);
        return ask.readAllStandardOutput().contains("boolean true");
    }
    // The first shown window whose title matches, or nothing.
    QString shownWindow(const QString &title)
    {
        QProcess search;
        search.setProcessEnvironment(graphicalEnvironment());
        search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), title});
        search.waitForFinished(10'000);
        return QString::fromLatin1(search.readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0).trimmed();
    }
    void xdotool(const QStringList &arguments)
    {
        QProcess tool;
        tool.setProcessEnvironment(graphicalEnvironment());
        tool.start(QStringLiteral("xdotool"), arguments);
        ASSERT_TRUE(tool.waitForFinished(10'000));
    }
    QString logText() const
    {
        QFile file(applicationLog());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // Whether the log has one of the lines each model writes when its wait for the keyring ended.
    bool everyWaitEnded(bool unlocked)
    {
        const QString log = logText();
        if (unlocked) {
            return log.contains(QLatin1String("Account read from the keyring")) && log.contains(QLatin1String("Sentry connections read")) &&
                   log.contains(QLatin1String("Notes and tasks are open"));
        }
        return log.contains(QLatin1String("The stored account could not be loaded")) &&
               log.contains(QLatin1String("the Sentry connections are read once it is unlocked")) &&
               log.contains(QLatin1String("The keyring is locked. Unlock it, then choose Try Again."));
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
        const bool both = lookUntil([&] {
            if (prompt.isEmpty()) prompt = shownWindow(QStringLiteral("^Unlock Login Keyring$"));
            if (window.isEmpty()) window = shownWindow(QStringLiteral("^Orvane$"));
            return !prompt.isEmpty() && !window.isEmpty();
        }, 60);
        EXPECT_TRUE(both) << "prompt " << prompt.toStdString() << ", window " << window.toStdString() << "\n" << logText().toStdString();
        if (!both) return QString();
        std::printf("window shown %lld ms after launch\n", static_cast<long long>(clock.elapsed()));
        // The prompt is still open: nothing waited on it before the window was shown.
        EXPECT_FALSE(everyWaitEnded(true));
        EXPECT_FALSE(logText().contains(QLatin1String("The stored account could not be loaded")));
        EXPECT_FALSE(shownWindow(QStringLiteral("^Unlock Login Keyring$")).isEmpty());
        return prompt;
    }

    // Answers or dismisses the prompt and waits for every model to be done with the keyring.
    void launchAndAnswer(bool answer)
    {
        const QString prompt = launchUntilPrompted();
        ASSERT_FALSE(prompt.isEmpty());
        xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), prompt});
        if (answer) {
            xdotool({QStringLiteral("type"), QStringLiteral("--window"), prompt, QStringLiteral("scratch password")});
            xdotool({QStringLiteral("key"), QStringLiteral("--window"), prompt, QStringLiteral("Return")});
        } else {
            xdotool({QStringLiteral("key"), QStringLiteral("--window"), prompt, QStringLiteral("Escape")});
        }
        QElapsedTimer since;
        since.start();
        // Far below the five minutes a prompt nobody answers may stay open.
        ASSERT_TRUE(lookUntil([&] { return everyWaitEnded(answer); }, 60)) << logText().toStdString();
        std::printf("every wait ended %lld ms after the prompt was %s\n", static_cast<long long>(since.elapsed()), answer ? "answered" : "dismissed");
        EXPECT_EQ(logText().count(QLatin1String("Unlock Login Keyring")), 0);
        // One prompt for all three: none is shown again.
        EXPECT_TRUE(shownWindow(QStringLiteral("^Unlock Login Keyring$")).isEmpty());
    }

    QProcess m_display;
    QString m_displayName;
    QProcess m_prompter;
    QProcess m_application;
};

TEST_F(LockedKeyringLaunchTest, TheWindowShowsWhileThePromptWaitsAndAnsweringItOpensTheAccountSentryAndNotes)
{
    launchAndAnswer(true);
}

TEST_F(LockedKeyringLaunchTest, DismissingThePromptLeavesEveryModelLockedAtOnceAndAsksNoMore)
{
    launchAndAnswer(false);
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
