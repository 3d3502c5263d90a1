// The vault between processes: the real Secret Service of a private session bus (its own dbus-daemon and
// gnome-keyring-daemon), saves killed with SIGKILL in the middle, and a load that waits on another
// process's lock.
#include "OrvaneHarnessCore/Content/EncryptedContentStore.h"

#include "ContentVaultSupport.h"
#include "SecretServiceSupport.h"
#include "ProcessTreeSupport.h"
#include "TestSupport.h"

#include <QtCore/QDirIterator>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>

using namespace orvane;
using namespace content_testing;
using testing_support::spinUntil;

namespace {

// Runs the helper to its end; its output lines as "name=value" pairs.
QMap<QString, QString> runVaultHelper(const QStringList &arguments, const QProcessEnvironment &environment)
{
    QProcess helper;
    // Replaces the inherited environment as a whole, which is how a caller decides which session
    // bus the helper sees.
    helper.setProcessEnvironment(environment);
    helper.start(QStringLiteral(CONTENT_VAULT_HELPER_PATH), arguments);
    // EXPECT is used because ASSERT needs a function returning void; the caller gets whatever
    // output there was.
    EXPECT_TRUE(helper.waitForFinished(60'000)) << arguments.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(helper.exitCode(), 0) << helper.readAllStandardError().toStdString();
    QMap<QString, QString> values;
    // Splits at the first "=" only, so "issue=a=b" gives the value "a=b". If a name is printed
    // twice, the later line wins.
    for (const QString &line : QString::fromUtf8(helper.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        values.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1));
    return values;
}

class SecretServiceTest : public testing_support::SecretServiceFixture {
protected:
    // Without an address the fixture's private bus is used. An empty string counts as an address
    // and is passed on as such, which the case without a session bus relies on.
    QMap<QString, QString> helper(const QStringList &arguments, std::optional<QString> busAddress = std::nullopt)
    {
        return runVaultHelper(arguments, environment(busAddress.value_or(m_address)));
    }
};

TEST_F(SecretServiceTest, TheKeychainKeepsTheVaultsKeyAndTheRecoveryKeyStoresItAgain)
{
    const QString root = path("data");
    const QString vaultFile = root + QStringLiteral("/project-content/vault.orvanecontent");
    // Each helper call is a process of its own, so nothing held in memory carries over: a later
    // load has only the files and the keychain to work with.
    QMap<QString, QString> loaded = helper({QStringLiteral("load"), root});
    EXPECT_EQ(loaded.value(QStringLiteral("ready")), QStringLiteral("true")) << loaded.value(QStringLiteral("issue")).toStdString();
    EXPECT_EQ(loaded.value(QStringLiteral("status")), QStringLiteral("Saved \u00b7 Encrypted"));
    // The identifier in the envelope is also the name under which the key is looked up in the
    // keychain below.
    const SealedEnvelope envelope = SealedEnvelope::read(fileBytes(vaultFile));
    const QString id = contentIdText(envelope.id);

    // The first load stored the vault's key, and only the keychain has it.
    const QMap<QString, QString> item = helper({QStringLiteral("read"), id});
    EXPECT_EQ(item.value(QStringLiteral("status")), QStringLiteral("0"));
    const QByteArray key = QByteArray::fromHex(item.value(QStringLiteral("key")).toLatin1());
    ASSERT_EQ(key.size(), 32);
    // The key from the keychain opens the file directly, and the content equals an empty vault, so
    // the first load also wrote the file.
    EXPECT_EQ(envelope.openVault(key), ProjectContentVault());
    // Searches hidden files too, for the key as raw bytes, as hex and as base64.
    for (QDirIterator files(m_scratch.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); files.hasNext();) {
        const QString file = files.next();
        if (file.contains(QStringLiteral("/home/"))) continue; // the keyring's own, encrypted
        const QByteArray bytes = fileBytes(file);
        EXPECT_FALSE(bytes.contains(key) || bytes.contains(key.toHex()) || bytes.contains(key.toBase64())) << file.toStdString();
    }
    EXPECT_EQ(helper({QStringLiteral("load"), root}).value(QStringLiteral("ready")), QStringLiteral("true")) << "found again";

    // Without the key, only the recovery key opens the vault, and stores the key again.
    EXPECT_EQ(helper({QStringLiteral("delete"), id}).value(QStringLiteral("status")), QStringLiteral("0"));
    EXPECT_EQ(helper({QStringLiteral("read"), id}).value(QStringLiteral("status")), QStringLiteral("1")) << "EntryNotFound";
    // The vault file still exists, so the load must report it as locked and not start a new vault
    // under a new key.
    loaded = helper({QStringLiteral("load"), root});
    EXPECT_EQ(loaded.value(QStringLiteral("ready")), QStringLiteral("false"));
    EXPECT_EQ(loaded.value(QStringLiteral("issue")),
              QStringLiteral("The encryption key is unavailable on this computer. Enter the recovery key to unlock Notes and Tasks."));
    EXPECT_EQ(loaded.value(QStringLiteral("status")), QStringLiteral("Locked"));
    QString typed = recoveryKeyText(key).toUpper();
    // Inserting from the end keeps the smaller positions valid: 56, 48 and so on down to 8 cut 64
    // characters into eight groups of eight. Together with the upper case this tests that a key
    // typed in another form is accepted.
    for (int i = 56; i > 0; i -= 8) typed.insert(i, QLatin1Char('-'));
    loaded = helper({QStringLiteral("load"), root, typed});
    EXPECT_EQ(loaded.value(QStringLiteral("ready")), QStringLiteral("true")) << loaded.value(QStringLiteral("issue")).toStdString();
    // The stored key must be the old one, not a fresh one; the load after it then works without
    // the recovery key.
    EXPECT_EQ(helper({QStringLiteral("read"), id}).value(QStringLiteral("key")), QString::fromLatin1(key.toHex()));
    EXPECT_EQ(helper({QStringLiteral("load"), root}).value(QStringLiteral("ready")), QStringLiteral("true"));
}

TEST_F(SecretServiceTest, WithoutASecretServiceEveryLoadFailsWithTheKeychainsStatusSeven)
{
    const QString root = path("data");
    // This load succeeds with the keyring running, so a vault exists and the failures below come
    // from the missing service alone.
    ASSERT_EQ(helper({QStringLiteral("load"), root}).value(QStringLiteral("ready")), QStringLiteral("true"));
    struct Case {
        const char *what;
        // A function and not a plain string, because the last case stops the keyring as a side
        // effect, which must happen when its turn comes and not while the table is built.
        std::function<QString()> address;
    };
    const std::vector<Case> cases = {
        {"no session bus at all", [] { return QString(); }},
        {"no daemon at the bus address", [&] { return QStringLiteral("unix:path=") + path("no-bus"); }},
        {"a bus without the keyring", [&] {
             m_keyring.kill();
             // Waits until the keyring process is gone, so the helper cannot still reach it.
             m_keyring.waitForFinished();
             return m_address;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QMap<QString, QString> loaded = helper({QStringLiteral("load"), root}, c.address());
        EXPECT_EQ(loaded.value(QStringLiteral("ready")), QStringLiteral("false"));
        EXPECT_EQ(loaded.value(QStringLiteral("issue")), QStringLiteral("Notes and Tasks need a keyring service, such as GNOME Keyring or KWallet, on this computer."));
    }
}

// Uses key stores in memory, so these tests need no Secret Service. The store of SetUp ends with
// SetUp; the tests open the vault again with the recovery key kept in m_key.
class VaultProcessesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_temp.isValid());
        EncryptedContentStore store(root(), ContentKeyStore::inMemory());
        testing_support::waitFor(store.load());
        ProjectContentVault vault;
        // One project marks the saved content: the tests count it later to tell this vault from an
        // empty one.
        vault.projects.push_back(ProjectContent::make(QUuid::createUuid(), QStringLiteral("App"), QStringLiteral("/p/App.xcodeproj")));
        testing_support::waitFor(store.save(vault, 1));
        m_key = testing_support::waitFor(store.recoveryKey());
    }
    QString root() const { return QDir(m_temp.path()).filePath(QStringLiteral("data")); }
    QString file(const char *name) const { return root() + QStringLiteral("/project-content/") + QLatin1String(name); }

    // Starts the helper and waits until it has printed `line`.
    void startUntil(QProcess &process, const QStringList &arguments, const QByteArray &line)
    {
        process.start(QStringLiteral(CONTENT_VAULT_HELPER_PATH), arguments);
        // Output is collected across reads, since a line may arrive in pieces. The loop also ends
        // when the process exits or stays silent for a minute, and the check below then fails with
        // what was printed.
        QByteArray output;
        while (!output.contains(line) && process.waitForReadyRead(60'000)) output += process.readAllStandardOutput();
        ASSERT_TRUE(output.contains(line)) << output.toStdString() << process.readAllStandardError().toStdString();
    }

    QTemporaryDir m_temp;
    QString m_key;
};

TEST_F(VaultProcessesTest, ASaveKilledAnywhereLeavesAVaultThatOpens)
{
    // Lets the test decrypt the files itself, without going through a store.
    const QByteArray key = keyFromRecoveryKey(m_key);
    for (int round = 1; round <= 20; ++round) {
        SCOPED_TRACE(round);
        // The awaited number runs 2, 3, 1 for rounds 1, 2, 3 and then repeats.
        QProcess saving;
        // Later rounds let more saves pass, so the kills fall at other moments of a save.
        startUntil(saving, {QStringLiteral("save-loop"), root(), m_key}, QByteArray("saved ") + QByteArray::number(1 + round % 3));
        // Every other kill is aimed at a write in progress: the helper has a file of the vault open for
        // writing (it may have closed it again by the time the signal lands).
        if (round % 2) {
            // The number of looks is bounded, so a round in which no write is seen still goes on
            // to the kill.
            for (int look = 0; look < 200'000 && !testing_support::writingInto(saving.processId(), root() + QStringLiteral("/project-content")); ++look) {}
        }
        saving.kill();
        ASSERT_TRUE(saving.waitForFinished(60'000));
        // Confirms that the signal ended the helper, and that it had not already exited by itself.
        EXPECT_EQ(saving.exitStatus(), QProcess::CrashExit);

        // The files are opened before a new store loads the folder, so this judges exactly what
        // the kill left behind. No error value means that the file opened.
        const auto opened = vaultErrorOf([&] { vaultInFile(file("vault.orvanecontent"), key); });
        EXPECT_EQ(opened, std::nullopt);
        // The previous vault may be absent, but if it exists it has to open as well.
        if (QFileInfo::exists(file("previous.orvanecontent")))
            EXPECT_EQ(vaultErrorOf([&] { vaultInFile(file("previous.orvanecontent"), key); }), std::nullopt);
        // A full load must also work after the kill, and still find the one project.
        EncryptedContentStore store(root(), ContentKeyStore::inMemory());
        EXPECT_EQ(testing_support::waitFor(store.load(m_key)).projects.size(), 1);
    }
}

TEST_F(VaultProcessesTest, ALoadWaitsForAnotherProcesssLockAndGoesOnWhenThatProcessIsKilled)
{
    QProcess holder;
    // The load may start only once the helper has reported the lock; otherwise this process could
    // get it first and there would be no wait to observe.
    startUntil(holder, {QStringLiteral("hold"), root()}, "locked");
    EncryptedContentStore store(root(), ContentKeyStore::inMemory());
    const platform::CoreWork<ProjectContentVault> loading = store.load(m_key);
    // The kernel lists this process's wait for the lock.
    const QString waiter = QStringLiteral("-> FLOCK  ADVISORY  WRITE %1 ").arg(QCoreApplication::applicationPid());
    // In /proc/locks the arrow marks a blocked request. The space after the process number keeps
    // 12 from matching 123. Seeing the entry proves that the load has reached the lock, which a
    // fixed delay could not.
    ASSERT_TRUE(spinUntil([&] { return QString::fromLatin1(fileBytes(QStringLiteral("/proc/locks"))).contains(waiter); }, 10'000))
        << fileBytes(QStringLiteral("/proc/locks")).toStdString();
    EXPECT_FALSE(loading.future().isFinished());

    // The holder gets no chance to unlock; the kernel drops a flock when the last descriptor for
    // it is closed, which the end of the process brings about.
    holder.kill();
    ASSERT_TRUE(holder.waitForFinished(60'000));
    // The same load that was waiting now finishes and returns the saved project, without being
    // started again.
    EXPECT_EQ(testing_support::waitFor(loading).projects.size(), 1);
}

} // namespace
