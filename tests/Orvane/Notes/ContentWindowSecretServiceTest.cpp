// The notes in a real window against a private Secret Service (dbus-daemon and gnome-keyring-daemon),
// in helper processes: a bold word survives quitting, a kill after the save, a kill during steady typing,
// and a lost key item.
#include "OrvaneHarnessCore/Content/ContentVault.h"
#include "OrvaneHarnessCore/Content/SealedEnvelope.h"

#include "SecretServiceSupport.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QRegularExpression>
#include <QtTest/QTest>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <thread>

namespace {

class ContentWindowSecretServiceTest : public testing_support::SecretServiceFixture {
protected:
    // Runs a helper to its end; its "name=value" lines.
    QMap<QString, QString> run(const char *program, const QStringList &arguments)
    {
        QProcess helper;
        helper.setProcessEnvironment(environment(m_address));
        helper.start(QString::fromUtf8(program), arguments);
        EXPECT_TRUE(helper.waitForFinished(120'000)) << arguments.join(' ').toStdString();
        EXPECT_EQ(helper.exitCode(), 0) << helper.readAllStandardError().toStdString();
        return windowLines(helper.readAllStandardOutput());
    }
    static QMap<QString, QString> windowLines(const QByteArray &output)
    {
        QMap<QString, QString> values;
        for (const QString &line : QString::fromUtf8(output).split('\n', Qt::SkipEmptyParts))
            values.insert(line.section('=', 0, 0), line.section('=', 1));
        return values;
    }
    QString root() const { return path("data"); }

    static QByteArray contents(const QString &file)
    {
        QFile opened(file);
        return opened.open(QIODevice::ReadOnly) ? opened.readAll() : QByteArray();
    }
};

// The keyring locked (its unlock prompt cannot be answered here): the notes say so and offer to try
// again, never ask for the recovery key, and touch neither the vault nor the keyring; unlocked, trying
// again opens them.
TEST_F(ContentWindowSecretServiceTest, ALockedKeyringIsSaidToBeLockedAndTryingAgainAfterUnlockingOpensTheNotes)
{
    ASSERT_TRUE(run(CONTENT_WINDOW_HELPER_PATH, {"type", root(), "green"}).contains("quit"));
    restartKeyring(false);
    const QString vaultFile = root() + "/project-content/vault.orvanecontent";
    const QString keyringFile = path("home") + "/.local/share/keyrings/login.keyring";
    const QByteArray vault = contents(vaultFile);
    const QByteArray keyring = contents(keyringFile);
    const QByteArray previous = contents(root() + "/project-content/previous.orvanecontent");
    ASSERT_FALSE(vault.isEmpty());
    ASSERT_FALSE(keyring.isEmpty());

    QProcess window;
    window.setProcessEnvironment(environment(m_address));
    window.start(QStringLiteral(CONTENT_WINDOW_HELPER_PATH), {"retry", root()});
    QByteArray output;
    while (!output.contains("waiting\n") && window.waitForReadyRead(120'000)) output += window.readAllStandardOutput();
    ASSERT_TRUE(output.contains("waiting\n")) << window.readAllStandardError().toStdString();
    QMap<QString, QString> shown = windowLines(output);
    EXPECT_EQ(shown.value("ready"), "false");
    EXPECT_EQ(shown.value("issue"), "The keyring is locked. Unlock it, then choose Try Again.");
    EXPECT_EQ(shown.value("keyring"), "true");
    EXPECT_EQ(contents(vaultFile), vault) << "the vault is untouched";
    EXPECT_EQ(contents(keyringFile), keyring) << "no key was written back";
    EXPECT_EQ(contents(root() + "/project-content/previous.orvanecontent"), previous);

    restartKeyring(true);
    window.write("retry\n");
    window.closeWriteChannel();
    ASSERT_TRUE(window.waitForFinished(120'000));
    EXPECT_EQ(window.exitCode(), 0) << window.readAllStandardError().toStdString();
    shown = windowLines(window.readAllStandardOutput());
    EXPECT_EQ(shown.value("ready"), "true") << shown.value("issue").toStdString();
    EXPECT_EQ(shown.value("body"), "Plan green");
    EXPECT_EQ(contents(vaultFile), vault);
}

// The keyring locked: its unlock prompt is raised by the load at launch and by Try Again, never by a
// visit to the Notes or Tasks tab (each makes its pane anew). The prompts are counted on the bus.
TEST_F(ContentWindowSecretServiceTest, WithTheKeyringLockedVisitsToNotesAndTasksRaiseNoPromptAndTryAgainRaisesOne)
{
    ASSERT_TRUE(run(CONTENT_WINDOW_HELPER_PATH, {"type", root(), "green"}).contains("quit"));
    restartKeyring(false);
    testing_support::BusMonitor monitor(environment(m_address), {QStringLiteral("type='method_call',interface='org.freedesktop.Secret.Prompt',member='Prompt'")});
    ASSERT_TRUE(monitor.listen()) << "dbus-monitor (installed with dbus): " << monitor.shown().toStdString();
    // The prompts the monitor saw before a mark sent now: the bus hands it the mark after all of them.
    const auto promptsSoFar = [&] { return int(monitor.shownSoFar().count("member=Prompt")); };
    EXPECT_EQ(promptsSoFar(), 0);

    QProcess window;
    window.setProcessEnvironment(environment(m_address));
    window.start(QStringLiteral(CONTENT_WINDOW_HELPER_PATH), {"visits", root()});
    QByteArray output;
    while (!output.contains("visited\n") && window.waitForReadyRead(120'000)) output += window.readAllStandardOutput();
    ASSERT_TRUE(output.contains("visited\n")) << window.readAllStandardError().toStdString();
    EXPECT_EQ(windowLines(output).value("ready"), "false");
    EXPECT_EQ(promptsSoFar(), 1) << "the load at launch asks; three visits to each tab do not";

    window.write("try\n");
    while (!output.contains("tried\n") && window.waitForReadyRead(120'000)) output += window.readAllStandardOutput();
    ASSERT_TRUE(output.contains("tried\n")) << window.readAllStandardError().toStdString();
    EXPECT_EQ(windowLines(output).value("button"), "Try Again");
    EXPECT_EQ(promptsSoFar(), 2) << "Try Again asks once";
    window.write("quit\n");
    window.closeWriteChannel();
    ASSERT_TRUE(window.waitForFinished(120'000));
    EXPECT_EQ(window.exitCode(), 0) << window.readAllStandardError().toStdString();
    EXPECT_EQ(promptsSoFar(), 2);
}

// The notes key is stored under the label the store gives it, not under the bare service name.
TEST_F(ContentWindowSecretServiceTest, TheNotesKeyItemCarriesItsLabel)
{
    ASSERT_TRUE(run(CONTENT_WINDOW_HELPER_PATH, {"type", root(), "green"}).contains("quit"));
    const QString id = orvane::contentIdText(orvane::SealedEnvelope::read(contents(root() + "/project-content/vault.orvanecontent")).id);
    const auto ask = [&](const QStringList &arguments) {
        QProcess send;
        send.setProcessEnvironment(environment(m_address));
        send.start(QStringLiteral("dbus-send"), QStringList{"--session", "--print-reply", "--dest=org.freedesktop.secrets"} + arguments);
        send.waitForFinished(10'000);
        return QString::fromUtf8(send.readAllStandardOutput());
    };
    const QString found = ask({"/org/freedesktop/secrets", "org.freedesktop.Secret.Service.SearchItems",
                               "dict:string:string:server,com.zembra.Orvane.ProjectContent.v1,user," + id});
    const QRegularExpressionMatch item = QRegularExpression(R"re(object path "(/org/freedesktop/secrets/collection/[^"]+)")re").match(found);
    ASSERT_TRUE(item.hasMatch()) << found.toStdString();
    const QString label = ask({item.captured(1), "org.freedesktop.DBus.Properties.Get", "string:org.freedesktop.Secret.Item", "string:Label"});
    EXPECT_TRUE(label.contains("\"Orvane content key " + id + "\"")) << label.toStdString();
}

// Without a Secret Service on the bus the notes say a keyring service is needed.
TEST_F(ContentWindowSecretServiceTest, WithoutAKeyringServiceTheNotesSayOneIsNeeded)
{
    ASSERT_TRUE(run(CONTENT_WINDOW_HELPER_PATH, {"type", root(), "green"}).contains("quit"));
    m_keyring.kill();
    m_keyring.waitForFinished();
    ASSERT_TRUE(testing_support::spinUntil([&] { return !secretServiceOnBus(); }, 3000));
    const QByteArray vault = contents(root() + "/project-content/vault.orvanecontent");
    const QMap<QString, QString> read = run(CONTENT_WINDOW_HELPER_PATH, {"read", root()});
    EXPECT_EQ(read.value("ready"), "false");
    EXPECT_EQ(read.value("issue"), "Notes and Tasks need a keyring service, such as GNOME Keyring or KWallet, on this computer.");
    EXPECT_EQ(contents(root() + "/project-content/vault.orvanecontent"), vault);
}

TEST_F(ContentWindowSecretServiceTest, ABoldWordSurvivesQuitAndReopenAndALostKeyItemUnlocksWithTheRecoveryKeyShownBefore)
{
    const QMap<QString, QString> typed = run(CONTENT_WINDOW_HELPER_PATH, {"type", root(), "green"});
    ASSERT_TRUE(typed.contains("quit")) << typed.value("issue").toStdString();
    const QString recovery = typed.value("recovery");
    ASSERT_EQ(recovery.size(), 64);
    QMap<QString, QString> read = run(CONTENT_WINDOW_HELPER_PATH, {"read", root()});
    EXPECT_EQ(read.value("ready"), "true");
    EXPECT_EQ(read.value("body"), "Plan green");
    EXPECT_EQ(read.value("bold"), "green");

    // The key item deleted: locked; the recovery key shown before unlocks it through the sheet.
    QFile vault(root() + "/project-content/vault.orvanecontent");
    ASSERT_TRUE(vault.open(QIODevice::ReadOnly));
    const QString id = orvane::contentIdText(orvane::SealedEnvelope::read(vault.readAll()).id);
    EXPECT_EQ(run(CONTENT_VAULT_KEY_HELPER_PATH, {"delete", id}).value("status"), "0");
    read = run(CONTENT_WINDOW_HELPER_PATH, {"read", root()});
    EXPECT_EQ(read.value("ready"), "false");
    EXPECT_EQ(read.value("issue"), "The encryption key is unavailable on this computer. Enter the recovery key to unlock Notes and Tasks.");
    const QMap<QString, QString> unlocked = run(CONTENT_WINDOW_HELPER_PATH, {"unlock", root(), recovery});
    EXPECT_EQ(unlocked.value("entry"), "shown");
    EXPECT_EQ(unlocked.value("ready"), "true");
    EXPECT_EQ(unlocked.value("accepted"), "true");
    read = run(CONTENT_WINDOW_HELPER_PATH, {"read", root()});
    EXPECT_EQ(read.value("ready"), "true") << "the key is stored again";
    EXPECT_EQ(read.value("bold"), "green");
}

TEST_F(ContentWindowSecretServiceTest, AKillOneSecondAfterTheLastKeystrokeKeepsIt)
{
    QProcess window;
    window.setProcessEnvironment(environment(m_address));
    window.start(QStringLiteral(CONTENT_WINDOW_HELPER_PATH), {"type", root(), "kept", "hold"});
    QByteArray output;
    while (!output.contains("typed\n") && window.waitForReadyRead(120'000)) output += window.readAllStandardOutput();
    ASSERT_TRUE(output.contains("typed\n")) << window.readAllStandardError().toStdString();
    QElapsedTimer since;
    since.start();
    // One second after the last keystroke, and not before the window said its delayed save ended (which
    // a loaded machine may take longer for).
    while (!output.contains("saved\n") && window.waitForReadyRead(120'000)) output += window.readAllStandardOutput();
    ASSERT_TRUE(output.contains("saved\n"));
    if (since.elapsed() < 1000) QTest::qWait(int(1000 - since.elapsed()));
    ::kill(pid_t(window.processId()), SIGKILL);
    window.waitForFinished();
    EXPECT_EQ(window.exitStatus(), QProcess::CrashExit);
    const QMap<QString, QString> read = run(CONTENT_WINDOW_HELPER_PATH, {"read", root()});
    EXPECT_EQ(read.value("ready"), "true");
    EXPECT_EQ(read.value("body"), "Plan kept");
    EXPECT_EQ(read.value("bold"), "kept");
}

// Three seconds of typing at 80 ms a key, killed at moments across it: whatever was typed half a second
// or more before the kill is in the vault when the notes open again, and nothing else is. The helper
// types on a clock of its own and lets each write it starts finish, so the table's moments are exact.
TEST_F(ContentWindowSecretServiceTest, SteadyTypingKilledAnywhereKeepsEverythingTypedHalfASecondBeforeTheKill)
{
    const QList<int> killMoments = {0, 130, 420, 499, 500, 580, 777, 1000, 1059, 1061, 1333, 1500, 1620, 1999, 2180, 2400, 2741, 2900, 2960, 3000};
    for (int round = 0; round < killMoments.size(); ++round) {
        const int killAt = killMoments.at(round);
        const QString data = path("data") + QStringLiteral("-steady-") + QString::number(round);
        QProcess window;
        window.setProcessEnvironment(environment(m_address));
        window.start(QStringLiteral(CONTENT_WINDOW_HELPER_PATH), {"steady", data, QString::number(killAt)});
        QByteArray output;
        while (!output.contains("ready\n") && window.waitForReadyRead(120'000)) output += window.readAllStandardOutput();
        ASSERT_TRUE(output.contains("ready\n")) << killAt << " ms: " << window.readAllStandardError().toStdString();
        ::kill(pid_t(window.processId()), SIGKILL);
        window.waitForFinished();
        EXPECT_EQ(window.exitStatus(), QProcess::CrashExit);

        const QMap<QString, QString> typed = windowLines(output);
        EXPECT_FALSE(typed.contains("issue")) << typed.value("issue").toStdString();
        const QString keys = typed.value("typed");
        const QStringList moments = typed.value("moments").split(',', Qt::SkipEmptyParts);
        ASSERT_EQ(moments.size(), keys.size());
        qsizetype due = 0; // keys typed half a second or more before the kill
        for (const QString &moment : moments)
            if (moment.toInt() <= killAt - 500) ++due;

        const QMap<QString, QString> read = run(CONTENT_WINDOW_HELPER_PATH, {"read", data});
        EXPECT_EQ(read.value("ready"), "true") << killAt << " ms";
        const QString body = read.value("body");
        EXPECT_TRUE(keys.startsWith(body)) << killAt << " ms: kept \"" << body.toStdString() << "\" of \"" << keys.toStdString() << "\"";
        EXPECT_GE(body.size(), due) << killAt << " ms: kept \"" << body.toStdString() << "\" of \"" << keys.toStdString() << "\"";
    }
}

// The same on the real clock, with the model's own waits: the window types a key every 80 ms while
// this process kills it with SIGKILL at each of 20 moments from 0.56 s to 2.97 s after its first key,
// wherever in a turn of its event loop that lands. Whatever the window had taken more than half a second
// before the kill (on the monotonic clock both processes read) is in the vault, and every write the
// window saw end held each key within half a second of it. Its outcome depends on the machine keeping
// up, so it runs on demand (the README says how).
TEST_F(ContentWindowSecretServiceTest, DISABLED_SteadyTypingOnTheRealClockKilledAnywhereKeepsEverythingTypedHalfASecondBeforeTheKill)
{
    using Clock = std::chrono::steady_clock;
    const QString alphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    for (int round = 0; round < 20; ++round) {
        // Moments 127 ms apart: each falls at another point of the 80 ms between keys.
        const std::chrono::milliseconds killAt(560 + 127 * round);
        const QString data = path("data") + QStringLiteral("-real-") + QString::number(round);
        QProcess window;
        window.setProcessEnvironment(environment(m_address));
        window.start(QStringLiteral(CONTENT_WINDOW_HELPER_PATH), {"steady-real", data});
        QByteArray output;
        while (!output.contains("start=") && window.waitForReadyRead(120'000)) output += window.readAllStandardOutput();
        const QRegularExpressionMatch started = QRegularExpression(QStringLiteral("start=(\\d+)\n")).match(QString::fromUtf8(output));
        ASSERT_TRUE(started.hasMatch()) << output.toStdString() << window.readAllStandardError().toStdString();
        const Clock::time_point start{std::chrono::microseconds(started.captured(1).toLongLong())};
        std::this_thread::sleep_until(start + killAt);
        const Clock::time_point killed = Clock::now();
        ::kill(pid_t(window.processId()), SIGKILL);
        window.waitForFinished();
        EXPECT_EQ(window.exitStatus(), QProcess::CrashExit);
        output += window.readAllStandardOutput();

        EXPECT_FALSE(output.contains("issue=")) << output.toStdString();
        // Each key's moment, and the writes that ended before the kill: the keys each held and its moment.
        const auto moments = [&output](const char *name) {
            QList<std::pair<qsizetype, Clock::time_point>> found;
            const QRegularExpression line(QStringLiteral("^%1=(\\d+) (\\d+)$").arg(QLatin1String(name)), QRegularExpression::MultilineOption);
            for (QRegularExpressionMatchIterator it = line.globalMatch(QString::fromUtf8(output)); it.hasNext();) {
                const QRegularExpressionMatch match = it.next();
                found.push_back({match.captured(1).toLongLong(), Clock::time_point(std::chrono::microseconds(match.captured(2).toLongLong()))});
            }
            return found;
        };
        const auto keys = moments("key");
        const auto saves = moments("saved");
        const auto since = [&start](Clock::time_point at) { return std::chrono::duration_cast<std::chrono::milliseconds>(at - start).count(); };
        const qsizetype typed = keys.isEmpty() ? 0 : keys.back().first;
        qsizetype due = 0; // keys the window had more than half a second before the kill
        for (const auto &[number, at] : keys) {
            if (at < killed - std::chrono::milliseconds(500)) due = number;
            // A write that holds the key, once one has ended, ended within half a second of it.
            const auto written = std::find_if(saves.cbegin(), saves.cend(), [number = number](const auto &save) { return save.first >= number; });
            if (written != saves.cend())
                EXPECT_LE(written->second - at, std::chrono::milliseconds(500))
                    << "key " << number << " typed at " << since(at) << " ms, written at " << since(written->second) << " ms";
        }
        QStringList ended;
        for (const auto &[number, at] : saves) ended << QString::number(number) + QLatin1Char('@') + QString::number(since(at));
        const QMap<QString, QString> read = run(CONTENT_WINDOW_HELPER_PATH, {"read", data});
        EXPECT_EQ(read.value("ready"), "true") << killAt.count() << " ms";
        const QString body = read.value("body");
        const auto after = since(killed);
        std::printf("killed %lld ms after the first key: %lld keys typed, %lld due, %lld kept\n", static_cast<long long>(after),
                    static_cast<long long>(typed), static_cast<long long>(due), static_cast<long long>(body.size()));
        EXPECT_TRUE(alphabet.startsWith(body)) << after << " ms: kept \"" << body.toStdString() << "\"";
        EXPECT_GE(body.size(), due) << after << " ms: kept \"" << body.toStdString() << "\" of " << typed << " keys; writes ended (keys@ms) "
                                    << ended.join(' ').toStdString();
        EXPECT_GT(due, 0) << after << " ms";
    }
}

} // namespace
