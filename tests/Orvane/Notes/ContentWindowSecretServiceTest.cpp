// The notes in a real window against a private Secret Service (dbus-daemon and gnome-keyring-daemon),
// in helper processes: a bold word survives quitting, a kill after the save, a kill during steady typing,
// and a lost key item.
#include "OrvaneHarnessCore/Content/ContentVault.h"
#include "OrvaneHarnessCore/Content/SealedEnvelope.h"

#include "SecretServiceSupport.h"

#include <QtCore/QElapsedTimer>

#include <csignal>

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
};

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

} // namespace
