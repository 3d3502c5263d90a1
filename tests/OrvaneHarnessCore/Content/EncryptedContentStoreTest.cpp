// The sealed store on real files: first use, saves and their previous copy, files changed outside,
// loads with and without the key, backups, restores and their errors.
#include "OrvaneHarnessCore/Content/EncryptedContentStore.h"

#include "ContentVaultSupport.h"
#include "FileModeSupport.h"
#include "Platform/UserError.h"
#include "TestSupport.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

using namespace orvane;
using namespace content_testing;
using testing_support::waitFor;

namespace {

// Caps the size of files this process may write, with SIGXFSZ ignored so that a write past it fails
// (EFBIG) as one on a full disk does, while names and links can still be made.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit is lowered. The hard limit stays, because a process without
        // privileges could not raise it again and the destructor would fail to restore it.
        const rlimit lowered{bytes, m_saved.rlim_max};
        // A test must check active() before it relies on the cap; otherwise its large writes would
        // simply succeed.
        m_active = ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    // The limit goes back before the signal handler. In the other order a large write in between
    // could raise SIGXFSZ with its default action, which ends the process. Both settings belong to
    // the whole process, so the object should live no longer than the failing writes.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }
    bool active() const { return m_active; }

private:
    rlimit m_saved{};
    void (*m_handler)(int) = nullptr;
    bool m_active = false;
};

// Carries the data root and the recovery key, parted by a line break, from the read-only test to
// the child process it starts.
constexpr auto readOnlyRootVariable = "ORVANE_TEST_READ_ONLY_CONTENT_ROOT";

// Each test gets a temporary folder and a key store of its own. Stores made one after another
// within a test share both, which stands for closing and reopening the application.
class EncryptedContentStoreTest : public ::testing::Test {
protected:
    // A folder below the temporary one that does not exist yet, so tests can see whether and when
    // the store makes it.
    QString root() const { return QDir(m_temp.path()).filePath(QStringLiteral("data")); }
    QString file(const char *name) const { return root() + QStringLiteral("/project-content/") + QLatin1String(name); }
    QStringList contentFiles() const
    {
        // Hidden is needed for names that begin with a dot, such as .lock and leftover temporary
        // files. Sorting by name lets the result be compared with a fixed list.
        return QDir(root() + QStringLiteral("/project-content")).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    // Two calls with the same title still give different vaults, since the project and its note
    // get new ids. The title is what tests use to tell which save they are reading.
    static ProjectContentVault vaultNamed(const QString &title)
    {
        ProjectContentVault vault;
        ProjectContent content = ProjectContent::make(QUuid::createUuid(), QStringLiteral("App"), QStringLiteral("/p/App.xcodeproj"));
        content.notes.push_back(ProjectNote::make(title));
        vault.projects.push_back(content);
        return vault;
    }

    std::optional<ContentVaultError::Kind> errorOf(const std::function<void()> &body) { return vaultErrorOf(body); }

    QTemporaryDir m_temp;
    // Counts the reads and writes of keys, so a test can tell a key made or stored anew from one
    // found again.
    CountingKeys m_keys;
};

TEST_F(EncryptedContentStoreTest, FirstUseCreatesThePrivateFolderOneKeyAndTheEmptyVaultAtRevisionZero)
{
    EncryptedContentStore store(root(), m_keys.store);
    EXPECT_FALSE(QFileInfo::exists(root())) << "creating the store touches nothing";
    // -1 means that no revision is known yet; the first use below moves it to 0.
    EXPECT_EQ(waitFor(store.revision()), -1);

    EXPECT_EQ(waitFor(store.load()), ProjectContentVault());
    EXPECT_EQ(testing_support::modeOf(root() + QStringLiteral("/project-content")), 0700u);
    EXPECT_EQ(contentFiles(), (QStringList{QStringLiteral(".lock"), QStringLiteral("vault.orvanecontent")})) << "no previous copy yet";
    EXPECT_EQ(testing_support::modeOf(file("vault.orvanecontent")), 0600u);
    EXPECT_EQ(testing_support::modeOf(file(".lock")), 0600u);
    EXPECT_EQ(waitFor(store.revision()), 0);
    EXPECT_EQ(*m_keys.writes, 1);
    // The new key is used as it was made, not read back. This check has to come before the test's
    // own read of the key below, which goes through the same counting store.
    EXPECT_EQ(*m_keys.reads, 0);

    const std::optional<QUuid> id = waitFor(store.vaultID());
    ASSERT_TRUE(id);
    // The envelope shows its id without the key. That is how a store knows which key to ask for
    // before it can open anything.
    const SealedEnvelope envelope = SealedEnvelope::read(fileBytes(file("vault.orvanecontent")));
    EXPECT_EQ(envelope.id, *id);
    const std::optional<QByteArray> key = m_keys.store.read(*id);
    ASSERT_TRUE(key);
    EXPECT_EQ(envelope.openVault(*key), ProjectContentVault());
    EXPECT_EQ(waitFor(store.recoveryKey()), recoveryKeyText(*key));

    // A second store finds the key by the vault's id.
    EncryptedContentStore again(root(), m_keys.store);
    EXPECT_EQ(waitFor(again.load()), ProjectContentVault());
    EXPECT_EQ(*m_keys.writes, 1);
    // The revision is not kept in the file. Creating the vault set the first store to 0, while
    // loading an existing one leaves this store at -1.
    EXPECT_EQ(waitFor(again.revision()), -1);
}

TEST_F(EncryptedContentStoreTest, ASaveKeepsTheBytesItReplacesAndAnOlderRevisionWritesNothing)
{
    EncryptedContentStore store(root(), m_keys.store);
    waitFor(store.load());
    // The sealed file of the empty vault, kept to compare byte for byte with the previous copy
    // after the first save.
    const QByteArray empty = fileBytes(file("vault.orvanecontent"));
    const QByteArray key = *m_keys.store.read(*waitFor(store.vaultID()));

    // The revision goes from 0 to 3 in one step: a save has to be newer, not the next in line.
    waitFor(store.save(vaultNamed(QStringLiteral("three")), 3));
    const QByteArray three = fileBytes(file("vault.orvanecontent"));
    EXPECT_NE(three, empty);
    // The previous copy is the replaced file itself, the same bytes, not its vault sealed again.
    EXPECT_EQ(fileBytes(file("previous.orvanecontent")), empty);
    EXPECT_EQ(testing_support::modeOf(file("previous.orvanecontent")), 0600u);
    EXPECT_EQ(vaultInFile(file("vault.orvanecontent"), key).projects.at(0).notes.at(0).title, QStringLiteral("three"));

    // 2 is below 3 and the next save repeats 3. Both return normally, so a late save that was
    // overtaken by a newer one cannot bring old content back.
    waitFor(store.save(vaultNamed(QStringLiteral("two")), 2));
    waitFor(store.save(vaultNamed(QStringLiteral("three again")), 3));
    EXPECT_EQ(fileBytes(file("vault.orvanecontent")), three) << "revisions not newer than 3 are skipped without an error";
    // A skipped save must not touch the previous copy either. Otherwise the copy would become the
    // same as the vault and the older state would be lost.
    EXPECT_EQ(fileBytes(file("previous.orvanecontent")), empty);
    EXPECT_EQ(waitFor(store.revision()), 3);

    waitFor(store.save(vaultNamed(QStringLiteral("four")), 4));
    EXPECT_EQ(fileBytes(file("previous.orvanecontent")), three);
    // The backup comes back sealed, as it lies on disk, and needs the key to be read.
    EXPECT_EQ(waitFor(store.previousBackup()), three);
    // The previous copy is its own file: the next save replaces the vault, not the copy.
    const QByteArray four = fileBytes(file("vault.orvanecontent"));
    waitFor(store.save(vaultNamed(QStringLiteral("five")), 5));
    EXPECT_EQ(fileBytes(file("previous.orvanecontent")), four);
    EXPECT_EQ(contentFiles(), (QStringList{QStringLiteral(".lock"), QStringLiteral("previous.orvanecontent"), QStringLiteral("vault.orvanecontent")}));
    EXPECT_EQ(testing_support::openToOthers(root()), QStringList());

    // An invalid vault is refused before anything is written.
    ProjectContentVault invalid = vaultNamed(QStringLiteral("bad"));
    // The same project twice breaks the rule that project ids are unique. Revision 6 is newer than
    // 5, so the save is refused for its content and not skipped for its age.
    invalid.projects.push_back(invalid.projects.front());
    EXPECT_EQ(errorOf([&] { waitFor(store.save(invalid, 6)); }), ContentVaultError::Kind::invalidData);
    EXPECT_EQ(fileBytes(file("previous.orvanecontent")), four);
}

TEST_F(EncryptedContentStoreTest, AVaultFileReplacedOrDeletedOutsideIsNeverWrittenOver)
{
    // A vault of several pieces of the comparison, so that a change deep inside the file counts too.
    const auto mine = [](const QString &title) {
        ProjectContentVault vault = vaultNamed(title);
        vault.projects.front().notes.front().body = QString(300'000, QLatin1Char('m'));
        return vault;
    };
    // Changes the file in place, past the store. An ASSERT inside it leaves only this lambda, and
    // the file is closed when the lambda ends, before the store looks at it again.
    const auto rewrite = [this](const std::function<void(QByteArray &)> &change) {
        QByteArray bytes = fileBytes(file("vault.orvanecontent"));
        change(bytes);
        QFile out(file("vault.orvanecontent"));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
    };
    struct Case {
        const char *what;
        std::function<void()> change;
    };
    const std::vector<Case> cases = {
        {"replaced by another copy of the application", [this] {
             // It writes the same vault anew.
             EncryptedContentStore other(root(), m_keys.store);
             waitFor(other.load());
             waitFor(other.save(vaultNamed(QStringLiteral("theirs")), 1));
         }},
        {"deleted", [this] { QFile::remove(file("vault.orvanecontent")); }},
        {"one byte changed near its end, same size", [&] { rewrite([](QByteArray &bytes) { bytes[bytes.size() - 10] = bytes[bytes.size() - 10] == 'A' ? 'B' : 'A'; }); }},
        {"one byte longer", [&] { rewrite([](QByteArray &bytes) { bytes.append(' '); }); }},
        {"one byte shorter", [&] { rewrite([](QByteArray &bytes) { bytes.chop(1); }); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts as a first use. Without this the load would find the file the case
        // before had damaged, or the previous copy of the deleted one.
        QDir(root()).removeRecursively();
        EncryptedContentStore store(root(), m_keys.store);
        waitFor(store.load());
        waitFor(store.save(mine(QStringLiteral("mine")), 1));
        // Makes sure the file is as large as the cases need, so that the changed byte near the end
        // really lies deep inside it.
        ASSERT_GT(fileBytes(file("vault.orvanecontent")).size(), 300'000);

        c.change();
        // Remembered apart from the bytes, so that a deleted file is not mistaken for an empty one
        // when the state is checked at the end.
        const bool deleted = !QFileInfo::exists(file("vault.orvanecontent"));
        const QByteArray outside = fileBytes(file("vault.orvanecontent"));
        const QByteArray outsidePrevious = fileBytes(file("previous.orvanecontent"));

        // The revisions are 2 and 3, both newer than the saved 1, so neither is skipped as old.
        // The second try shows that the first refusal did not take the outside file as the store's
        // own.
        for (int attempt = 0; attempt < 2; ++attempt)
            EXPECT_EQ(errorOf([&] { waitFor(store.save(mine(QStringLiteral("mine again")), 2 + attempt)); }),
                      ContentVaultError::Kind::changedOnDisk)
                << "until a load, every save";
        EXPECT_EQ(fileBytes(file("vault.orvanecontent")), outside);
        EXPECT_EQ(QFileInfo::exists(file("vault.orvanecontent")), !deleted);
        // The refusal comes before the previous copy is replaced. Otherwise the outside file would
        // have pushed out the last state this store had kept.
        EXPECT_EQ(fileBytes(file("previous.orvanecontent")), outsidePrevious);
    }
}

TEST_F(EncryptedContentStoreTest, AVaultGoneWhileItsPreviousCopyIsThereIsDamageNotAFirstUse)
{
    EncryptedContentStore store(root(), m_keys.store);
    waitFor(store.load());
    waitFor(store.save(vaultNamed(QStringLiteral("one")), 1));
    // Leaves the state in question: a previous copy and no vault. A true first use has neither.
    QFile::remove(file("vault.orvanecontent"));
    const QByteArray previous = fileBytes(file("previous.orvanecontent"));

    EncryptedContentStore later(root(), m_keys.store);
    // Taking this for a first use would make an empty vault with a new key, and the next save
    // would then replace the previous copy, the last one of the user's content.
    EXPECT_EQ(errorOf([&] { waitFor(later.load()); }), ContentVaultError::Kind::invalidData);
    EXPECT_FALSE(QFileInfo::exists(file("vault.orvanecontent")));
    EXPECT_EQ(fileBytes(file("previous.orvanecontent")), previous);
    // The one write counted is that of the first store when it made the vault.
    EXPECT_EQ(*m_keys.writes, 1) << "no new key";
    // A failed load leaves the store locked, so an empty vault cannot be saved over what might
    // still be rescued.
    EXPECT_EQ(errorOf([&] { waitFor(later.save(ProjectContentVault(), 1)); }), ContentVaultError::Kind::notLoaded);

    // What is on disk that is not a vault envelope.
    for (const QByteArray &bytes : {QByteArray("garbage"), QByteArray(R"({"version":2,"id":"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0","sealed":""})")}) {
        // Without the previous copy, the error below comes from the bytes of the vault file alone.
        // In the second round there is nothing left to remove, which does no harm.
        QFile::remove(file("previous.orvanecontent"));
        QFile damaged(file("vault.orvanecontent"));
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
        damaged.write(bytes);
        damaged.close();
        EXPECT_EQ(errorOf([&] { waitFor(later.load()); }), ContentVaultError::Kind::invalidData) << bytes.constData();
    }
}

// A flipped byte in the sealed data, opened with the keyring's own key (no key was entered), is damage,
// not a wrong recovery key; a recovery key that does not open it is still said to be wrong or damage.
TEST_F(EncryptedContentStoreTest, AFlippedSealedByteIsDamageWhenNoKeyWasEntered)
{
    QString recovery;
    {
        EncryptedContentStore store(root(), m_keys.store);
        waitFor(store.load());
        waitFor(store.save(vaultNamed(QStringLiteral("kept")), 1));
        recovery = waitFor(store.recoveryKey());
    }
    SealedEnvelope envelope = SealedEnvelope::read(fileBytes(file("vault.orvanecontent")));
    // Flips one bit in the middle of the sealed data. Since the envelope is then encoded again,
    // its form and its id stay right and the key is found; the damage shows only when the data is
    // opened.
    envelope.sealed[envelope.sealed.size() / 2] = char(envelope.sealed.at(envelope.sealed.size() / 2) ^ 0x01);
    QFile flipped(file("vault.orvanecontent"));
    ASSERT_TRUE(flipped.open(QIODevice::WriteOnly | QIODevice::Truncate));
    flipped.write(envelope.encode());
    flipped.close();

    EncryptedContentStore later(root(), m_keys.store);
    EXPECT_EQ(errorOf([&] { waitFor(later.load()); }), ContentVaultError::Kind::invalidData);
    // The same file and the right key, but entered by hand. Now the store cannot tell a mistyped
    // key from a damaged file, and the sentence for wrongKey names both.
    EXPECT_EQ(errorOf([&] { waitFor(later.load(recovery)); }), ContentVaultError::Kind::wrongKey);
}

TEST_F(EncryptedContentStoreTest, WithoutItsKeyTheVaultOpensOnlyWithTheRecoveryKeyWhichIsThenStored)
{
    QString recovery;
    {
        // This key store is gone at the end of the block, as if the keyring were lost. The text in
        // recovery is then the one form of the key that is left.
        EncryptedContentStore first(root(), ContentKeyStore::inMemory());
        waitFor(first.load());
        waitFor(first.save(vaultNamed(QStringLiteral("kept")), 1));
        recovery = waitFor(first.recoveryKey());
    }
    EncryptedContentStore store(root(), m_keys.store);
    EXPECT_EQ(errorOf([&] { waitFor(store.load()); }), ContentVaultError::Kind::missingKey);
    // One well-formed key that belongs to no vault here and one text that is no key at all. Both
    // give the same error.
    EXPECT_EQ(errorOf([&] { waitFor(store.load(recoveryKeyText(makeContentKey()))); }), ContentVaultError::Kind::wrongKey);
    EXPECT_EQ(errorOf([&] { waitFor(store.load(QStringLiteral("not a key"))); }), ContentVaultError::Kind::wrongKey);
    EXPECT_EQ(*m_keys.writes, 0) << "a wrong key is never stored";
    // The failed loads must not leave the store half open, so it has no key to hand out.
    EXPECT_EQ(errorOf([&] { waitFor(store.recoveryKey()); }), ContentVaultError::Kind::notLoaded);

    // The recovery key is accepted in capitals, as someone might type it.
    EXPECT_EQ(waitFor(store.load(recovery.toUpper())).projects.at(0).notes.at(0).title, QStringLiteral("kept"));
    // Opening the vault with the recovery key also stores it, so the next store needs no key typed
    // in.
    EXPECT_EQ(*m_keys.writes, 1);
    EncryptedContentStore later(root(), m_keys.store);
    EXPECT_EQ(waitFor(later.load()).projects.at(0).notes.at(0).title, QStringLiteral("kept"));
    // A load rereads what is on disk: saving goes on from the loaded file.
    waitFor(later.save(vaultNamed(QStringLiteral("after")), 1));
    // The save is still sealed with the recovered key; recovering does not change the key or make
    // an older recovery key useless.
    EXPECT_EQ(vaultInFile(file("vault.orvanecontent"), keyFromRecoveryKey(recovery)).projects.at(0).notes.at(0).title, QStringLiteral("after"));
}

// A damaged id in the vault file is damage, not a lost key: the recovery key would not help.
TEST_F(EncryptedContentStoreTest, AVaultWhoseIdIsDamagedIsSaidToBeDamagedNotToLackItsKey)
{
    {
        EncryptedContentStore first(root(), m_keys.store);
        waitFor(first.load());
        waitFor(first.save(vaultNamed(QStringLiteral("one")), 1));
        waitFor(first.save(vaultNamed(QStringLiteral("two")), 2));
    }
    QFile vault(file("vault.orvanecontent"));
    ASSERT_TRUE(vault.open(QIODevice::ReadOnly));
    const QByteArray good = vault.readAll();
    vault.close();
    const QString id = contentIdText(SealedEnvelope::read(good).id);
    // The change is made on a copy, so each case starts from the good bytes. Only the id differs;
    // the sealed data stays as it was.
    const auto withId = [&](QString changed) { return QByteArray(good).replace(id.toLatin1(), changed.toLatin1()); };
    QString flippedDigit = id;
    // Always puts a different digit there, and one that is still hexadecimal, so the id stays well
    // formed.
    flippedDigit[0] = flippedDigit[0] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    QString otherVersion = id;
    otherVersion[14] = QLatin1Char('1'); // a time-based id: never one this store makes
    // The first and third cases hold the same bytes. With the previous copy beside it the altered
    // id is seen as damage; alone it looks like the id of a vault whose key is not here. The
    // second needs no copy beside it, since its id is of a kind the store does not make.
    const struct Case {
        const char *name;
        QByteArray bytes;
        bool keepPrevious;
        ContentVaultError::Kind kind;
    } cases[] = {
        {"a flipped digit, the copy before the last save beside it", withId(flippedDigit), true, ContentVaultError::Kind::invalidData},
        {"an id of another version", withId(otherVersion), false, ContentVaultError::Kind::invalidData},
        {"a flipped digit alone", withId(flippedDigit), false, ContentVaultError::Kind::missingKey},
    };
    // Read once before the loop, because the loop removes the file at the start of each case.
    const QByteArray previous = [&] {
        QFile copy(file("previous.orvanecontent"));
        return copy.open(QIODevice::ReadOnly) ? copy.readAll() : QByteArray();
    }();
    ASSERT_FALSE(previous.isEmpty());
    for (const Case &c : cases) {
        // Removed each time and written back only where the case asks for it, so one case does not
        // leave its copy to the next.
        QFile::remove(file("previous.orvanecontent"));
        if (c.keepPrevious) {
            QFile copy(file("previous.orvanecontent"));
            ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
            copy.write(previous);
        }
        ASSERT_TRUE(vault.open(QIODevice::WriteOnly | QIODevice::Truncate));
        vault.write(c.bytes);
        vault.close();
        EncryptedContentStore store(root(), m_keys.store);
        EXPECT_EQ(errorOf([&] { waitFor(store.load()); }), c.kind) << c.name;
    }
}

TEST_F(EncryptedContentStoreTest, ABackupOfAnotherMachineRestoresWithItsKeyAndTheStoreSavesUnderItsId)
{
    // The other machine: its own data folder, id and key.
    QTemporaryDir elsewhere;
    // Its keys live in a store of their own, so the test's key store knows nothing of this vault's
    // key until the restore.
    EncryptedContentStore theirs(elsewhere.path(), ContentKeyStore::inMemory());
    waitFor(theirs.load());
    const ProjectContentVault backedUp = vaultNamed(QStringLiteral("from the other machine"));
    // The backup holds the vault passed in, not the one on disk, which is still empty here.
    const QByteArray backup = waitFor(theirs.exportBackup(backedUp));
    const QString theirKey = waitFor(theirs.recoveryKey());
    const QUuid theirID = *waitFor(theirs.vaultID());

    EncryptedContentStore store(root(), m_keys.store);
    // Sealing a backup needs the vault's key, and before a load there is none.
    EXPECT_EQ(errorOf([&] { waitFor(store.exportBackup(backedUp)); }), ContentVaultError::Kind::notLoaded);
    waitFor(store.load());
    waitFor(store.save(vaultNamed(QStringLiteral("here")), 5));
    const QByteArray replaced = fileBytes(file("vault.orvanecontent"));
    const QByteArray previous = fileBytes(file("previous.orvanecontent"));

    // A wrong key and unreadable data are both found before anything is written, so the vault in
    // place survives a failed restore.
    EXPECT_EQ(errorOf([&] { waitFor(store.restore(backup, recoveryKeyText(makeContentKey()), 1)); }), ContentVaultError::Kind::wrongKey);
    EXPECT_EQ(errorOf([&] { waitFor(store.restore("not a backup", theirKey, 1)); }), ContentVaultError::Kind::invalidData);
    EXPECT_EQ(fileBytes(file("vault.orvanecontent")), replaced);

    EXPECT_EQ(waitFor(store.restore(backup, theirKey, 2)), backedUp);
    // The backup becomes the vault file byte for byte, not sealed again. The store therefore has
    // to take over the backup's id and key as well, which the checks below follow up.
    EXPECT_EQ(fileBytes(file("vault.orvanecontent")), backup);
    EXPECT_EQ(fileBytes(file("previous.orvanecontent")), previous) << "a restore leaves the previous copy alone";
    const QStringList kept = QDir(root() + QStringLiteral("/project-content")).entryList({QStringLiteral("before-restore-*.orvanecontent")});
    ASSERT_EQ(kept.size(), 1);
    // "before-restore-" is 15 characters long and an id in text form 36, so this cuts out exactly
    // the id.
    EXPECT_TRUE(contentIdFromText(kept.front().mid(15, 36))) << kept.front().toStdString();
    EXPECT_EQ(fileBytes(root() + QStringLiteral("/project-content/") + kept.front()), replaced);
    EXPECT_EQ(testing_support::modeOf(root() + QStringLiteral("/project-content/") + kept.front()), 0600u);
    // The store was at 5 and so moves to 6. Had it taken the 2 asked for, a delayed save from
    // before the restore, numbered 3 to 5, could count as newer and overwrite what was restored.
    EXPECT_EQ(waitFor(store.revision()), 6) << "above the old revision though 2 was asked";
    EXPECT_EQ(waitFor(store.vaultID()), theirID);
    // The key is now stored under the other vault's id, so the next load finds it without the
    // recovery key.
    EXPECT_EQ(m_keys.store.read(theirID), keyFromRecoveryKey(theirKey));
    EXPECT_EQ(waitFor(store.recoveryKey()), theirKey);

    // Has to be above 6, or it would be skipped in silence.
    waitFor(store.save(vaultNamed(QStringLiteral("after restore")), 7));
    const SealedEnvelope saved = SealedEnvelope::read(fileBytes(file("vault.orvanecontent")));
    EXPECT_EQ(saved.id, theirID);
    EXPECT_EQ(saved.openVault(keyFromRecoveryKey(theirKey)).projects.at(0).notes.at(0).title, QStringLiteral("after restore"));
    // From here on the restored file is treated like any other vault: the save that replaces it
    // keeps it as the previous copy.
    EXPECT_EQ(fileBytes(file("previous.orvanecontent")), backup);
}

TEST_F(EncryptedContentStoreTest, RestoringWithoutAVaultFileKeepsNoCopyAndThePreviousCopyRestoresToo)
{
    EncryptedContentStore store(root(), m_keys.store);
    // A missing copy is reported as an error of the file, not as one of the vault's own errors.
    EXPECT_THROW(waitFor(store.previousBackup()), platform::FileError) << "no previous copy yet";
    waitFor(store.load());
    waitFor(store.save(vaultNamed(QStringLiteral("first")), 1));
    waitFor(store.save(vaultNamed(QStringLiteral("second")), 2));
    const QString key = waitFor(store.recoveryKey());
    // The second save made the file of the first the previous copy, so this holds the title
    // "first".
    const QByteArray previous = waitFor(store.previousBackup());

    QFile::remove(file("vault.orvanecontent"));
    // This store never loads. A restore must work without it, because a load would fail here: the
    // vault is gone and its previous copy is there.
    EncryptedContentStore fresh(root(), m_keys.store);
    EXPECT_EQ(waitFor(fresh.restore(previous, key, 0)).projects.at(0).notes.at(0).title, QStringLiteral("first"));
    // There was no vault file to set aside, so no copy of one is made.
    EXPECT_TRUE(QDir(root() + QStringLiteral("/project-content")).entryList({QStringLiteral("before-restore-*")}).isEmpty());
    // A store that has loaded nothing stands at -1, so the 0 asked for is already higher and is
    // taken as it is.
    EXPECT_EQ(waitFor(fresh.revision()), 0);
}

TEST_F(EncryptedContentStoreTest, AKeyThatCannotBeStoredEndsTheFirstUseWithTheKeychainsStatus)
{
    ContentKeyStore refusing = ContentKeyStore::inMemory();
    // Only writing is replaced; a first use has to store its new key and therefore runs into this.
    refusing.write = [](const QUuid &, const QByteArray &) { throw ContentVaultError::keychain(-25308); };
    EncryptedContentStore store(root(), refusing);
    try {
        waitFor(store.load());
        ADD_FAILURE() << "loaded";
    } catch (const ContentVaultError &error) {
        EXPECT_EQ(error.userText(), QStringLiteral("Cannot access the encryption key in the keyring (-25308)."));
    }
    // No vault may be left on disk when its key could not be stored: after a restart nothing could
    // open it.
    EXPECT_FALSE(QFileInfo::exists(file("vault.orvanecontent")));
    // The failed first use leaves the store locked, so a later save cannot write with a key that
    // was not kept.
    EXPECT_EQ(errorOf([&] { waitFor(store.save(ProjectContentVault(), 1)); }), ContentVaultError::Kind::notLoaded);
}

// Saves that fail while the disk is full, then one that works once it is not: the folder holds the
// store's own files and nothing else, the previous copy is the vault as it was before the save that
// worked, and it is a file of its own again.
TEST_F(EncryptedContentStoreTest, SavesThatFailWhileTheDiskIsFullLeaveOnlyTheStoresFilesOnceOneWorks)
{
    EncryptedContentStore store(root(), m_keys.store);
    waitFor(store.load());
    waitFor(store.save(vaultNamed(QStringLiteral("small")), 1));
    // The vault as it was before the full disk. It must still be there during the failures and
    // become the previous copy afterwards.
    const QByteArray small = fileBytes(file("vault.orvanecontent"));
    const QByteArray key = *m_keys.store.read(*waitFor(store.vaultID()));
    ProjectContentVault large = vaultNamed(QStringLiteral("large"));
    large.projects.front().notes.front().body = QString(200'000, QLatin1Char('n'));
    {
        // The cap is 65,536 bytes and the body alone has 200,000, so the sealed vault cannot be
        // written whole. It ends with this block, and the save after it runs without a limit.
        const FileSizeLimit full(64 * 1024);
        ASSERT_TRUE(full.active());
        // Several failures in a row, since leftovers of one try could get in the way of the next
        // or pile up.
        for (int attempt = 0; attempt < 3; ++attempt)
            EXPECT_THROW(waitFor(store.save(large, 2)), platform::FileError) << "attempt " << attempt;
        EXPECT_EQ(fileBytes(file("vault.orvanecontent")), small) << "the vault is untouched";
    }
    // Revision 2 again, as in the failed tries. A failed save must not count its revision as used,
    // or this one would be skipped without an error and the changes lost.
    waitFor(store.save(large, 2));
    EXPECT_EQ(contentFiles(), (QStringList{QStringLiteral(".lock"), QStringLiteral("previous.orvanecontent"), QStringLiteral("vault.orvanecontent")}));
    EXPECT_EQ(fileBytes(file("previous.orvanecontent")), small);
    EXPECT_EQ(vaultInFile(file("vault.orvanecontent"), key).projects.at(0).notes.at(0).title, QStringLiteral("large"));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(file("previous.orvanecontent")).constData(), &info), 0);
    // A link count of 1 means the previous copy shares its data with no other name. Were it still
    // linked to a temporary name, that name would keep the old vault alive after the next save.
    EXPECT_EQ(info.st_nlink, 1u) << "no other name of the old vault is left anywhere";
    EXPECT_EQ(testing_support::modeOf(file("previous.orvanecontent")), 0600u);

    // The next save keeps this vault as the previous copy.
    const QByteArray second = fileBytes(file("vault.orvanecontent"));
    // A save after the recovery works like any other, which shows that the failures left nothing
    // behind in the store's own state.
    waitFor(store.save(vaultNamed(QStringLiteral("third")), 3));
    EXPECT_EQ(fileBytes(file("previous.orvanecontent")), second);
    EXPECT_EQ(contentFiles().size(), 3) << contentFiles().join(QLatin1Char(' ')).toStdString();
}

// What a save or a restore killed midway leaves (a link of the previous copy, the temporary file of an
// atomic replacement) is removed by the next store that opens the folder; anything else is left alone,
// however like those names it looks: a link, a folder, another user's file, a name of another shape.
TEST_F(EncryptedContentStoreTest, AnOpeningStoreRemovesWhatAnInterruptedSaveLeftAndNothingElse)
{
    {
        EncryptedContentStore store(root(), m_keys.store);
        waitFor(store.load());
        waitFor(store.save(vaultNamed(QStringLiteral("kept")), 1));
        waitFor(store.save(vaultNamed(QStringLiteral("kept again")), 2));
    }
    const QString folder = root() + QStringLiteral("/project-content");
    const QByteArray vault = fileBytes(file("vault.orvanecontent"));
    const QByteArray previous = fileBytes(file("previous.orvanecontent"));
    const auto make = [&](const QString &name) {
        QFile made(folder + QLatin1Char('/') + name);
        EXPECT_TRUE(made.open(QIODevice::WriteOnly)) << name.toStdString();
        made.write("left");
    };
    // Id128 is the 32 lower-case hexadecimal digits without dashes or braces, the form used in the
    // name of the temporary link.
    const QString hex = QUuid::createUuid().toString(QUuid::Id128);
    const QString restoreID = contentIdText(QUuid::createUuid());
    // One leftover of each kind: the link of the previous copy, then the temporary files of the
    // vault, of the previous copy and of a copy set aside by a restore. Their endings are six
    // letters or digits.
    const QStringList debris{QStringLiteral(".previous-") + hex, QStringLiteral(".vault.orvanecontent.Ab3dE9"), QStringLiteral(".previous.orvanecontent.zz0ZZ1"),
                             QStringLiteral(".before-restore-") + restoreID + QStringLiteral(".orvanecontent.q1W2e3")};
    // The link of a killed save is another name of the vault.
    ASSERT_EQ(::link(QFile::encodeName(file("vault.orvanecontent")).constData(), QFile::encodeName(folder + QLatin1Char('/') + debris[0]).constData()), 0);
    // The first name was just made as a link, so it is left out here.
    for (const QString &name : debris.mid(1)) make(name);

    const QString outside = QDir(m_temp.path()).filePath(QStringLiteral("outside"));
    // From data/project-content two steps up lead to the temporary folder, so this makes the file
    // that outside names, beyond the store's reach.
    make(QStringLiteral("../../outside"));
    const QString otherHex = QUuid::createUuid().toString(QUuid::Id128);
    // Each name misses the pattern in one way: 31 digits, capitals, 33 digits, an ending of five
    // characters, an ending with a dash, no leading dot, another base name, an id in lower case.
    // The last two are the finished copy of a restore, which is the user's to keep, and an
    // unrelated file.
    QStringList kept{QStringLiteral(".previous-") + hex.left(31), QStringLiteral(".previous-") + hex.toUpper(), QStringLiteral(".previous-") + hex + QLatin1Char('0'),
                     QStringLiteral(".vault.orvanecontent.Ab3dE"), QStringLiteral(".vault.orvanecontent.Ab3d-9"), QStringLiteral("vault.orvanecontent.Ab3dE9"),
                     QStringLiteral(".notes.orvanecontent.Ab3dE9"), QStringLiteral(".before-restore-") + restoreID.toLower() + QStringLiteral(".orvanecontent.q1W2e3"),
                     QStringLiteral("before-restore-") + restoreID + QStringLiteral(".orvanecontent"), QStringLiteral("notes.txt")};
    for (const QString &name : kept) make(name);
    // A link and a folder under names the store makes.
    const QString linkName = QStringLiteral(".previous-") + otherHex;
    // The name fits the pattern exactly, so only a look at what kind of entry it is can spare it.
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(folder + QLatin1Char('/') + linkName).constData()), 0);
    kept << linkName;
    ASSERT_TRUE(QDir(folder).mkdir(QStringLiteral(".vault.orvanecontent.DIR123")));
    kept << QStringLiteral(".vault.orvanecontent.DIR123");
    // Changing the owner to another user takes root, so for other users this part is left out and
    // the rest still runs.
    if (::geteuid() == 0) {
        // Another user's file, where only root can put one.
        const QString theirs = QStringLiteral(".previous.orvanecontent.NoBody");
        make(theirs);
        ASSERT_EQ(::chown(QFile::encodeName(folder + QLatin1Char('/') + theirs).constData(), 65534, 65534), 0);
        kept << theirs;
    }

    EncryptedContentStore opening(root(), m_keys.store);
    // Loading is what opens the folder and clears it, so it has to come before the listing below.
    EXPECT_EQ(waitFor(opening.load()).projects.at(0).notes.at(0).title, QStringLiteral("kept again"));
    QStringList expected = kept;
    expected << QStringLiteral(".lock") << QStringLiteral("previous.orvanecontent") << QStringLiteral("vault.orvanecontent");
    // Wider than contentFiles(): folders, links and special entries must show up too, or a removed
    // one would go unnoticed.
    QStringList present = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // The expected names are in the order they were made, so both lists are sorted before they are
    // compared.
    expected.sort();
    present.sort();
    EXPECT_EQ(present, expected);
    // The removed link was a second name of this very file. Taking the name away must leave the
    // content as it was.
    EXPECT_EQ(fileBytes(file("vault.orvanecontent")), vault);
    EXPECT_EQ(fileBytes(file("previous.orvanecontent")), previous);
    EXPECT_EQ(fileBytes(outside), QByteArray("left")) << "what a link names is left alone";
}

// Told that nothing may be written (the data folder cannot be), a store on an empty data root reads an
// empty vault and makes nothing: no folder, no key; saves and restores fail with the reason given.
TEST_F(EncryptedContentStoreTest, AStoreToldNotToWriteOpensWhatThereIsAndWritesNothing)
{
    EncryptedContentStore empty(root(), m_keys.store);
    // Has to come before the load, which would otherwise create the folder, the key and the empty
    // vault.
    waitFor(empty.refuseWrites(QStringLiteral("no space left on device")));
    EXPECT_EQ(waitFor(empty.load()), ProjectContentVault());
    EXPECT_FALSE(QFileInfo::exists(root()));
    EXPECT_EQ(*m_keys.writes, 0);
    EXPECT_EQ(waitFor(empty.writeRefusal()), std::optional(QStringLiteral("no space left on device")));
    try {
        waitFor(empty.save(vaultNamed(QStringLiteral("new")), 1));
        ADD_FAILURE() << "saved";
    } catch (const platform::UserError &error) {
        // The reason given to refuseWrites is put into the sentence as it stands.
        EXPECT_EQ(error.userText(), QStringLiteral("Notes and tasks cannot be written: no space left on device."));
    }
    EXPECT_FALSE(QFileInfo::exists(root()));

    // A vault that is there opens with its key, and stays as it is.
    {
        // An ordinary store on the same root and keys makes the vault; the refusal belongs to the
        // store object above, not to the folder.
        EncryptedContentStore writer(root(), m_keys.store);
        waitFor(writer.load());
        waitFor(writer.save(vaultNamed(QStringLiteral("there")), 1));
    }
    const QByteArray there = fileBytes(file("vault.orvanecontent"));
    const QByteArray before = fileBytes(file("previous.orvanecontent"));
    EncryptedContentStore reader(root(), m_keys.store);
    waitFor(reader.refuseWrites(QStringLiteral("read-only file system")));
    EXPECT_EQ(waitFor(reader.load()).projects.at(0).notes.at(0).title, QStringLiteral("there"));
    // Handing out the recovery key writes nothing, so it still works.
    const QString recovery = waitFor(reader.recoveryKey());
    EXPECT_THROW(waitFor(reader.save(vaultNamed(QStringLiteral("changed")), 1)), platform::UserError);
    // The bytes, the key and the revision are all good here, so the refusal to write is the one
    // reason left to fail.
    EXPECT_THROW(waitFor(reader.restore(there, recovery, 5)), platform::UserError);
    EXPECT_EQ(fileBytes(file("vault.orvanecontent")), there);
    EXPECT_EQ(fileBytes(file("previous.orvanecontent")), before);
    // A refused restore must stop before its first step, which would be setting the current vault
    // aside.
    EXPECT_TRUE(QDir(root() + QStringLiteral("/project-content")).entryList({QStringLiteral("before-restore-*")}).isEmpty());
}

// A data folder on a read-only file system (a read-only bind in a mount namespace of a child's own,
// which root meets too): the lock file cannot be made, and the vault opens read-only with its key
// instead of failing; nothing in the folder changes.
TEST_F(EncryptedContentStoreTest, AVaultOnAReadOnlyFileSystemOpensReadOnly)
{
    QString recovery;
    {
        EncryptedContentStore writer(root(), m_keys.store);
        waitFor(writer.load());
        waitFor(writer.save(vaultNamed(QStringLiteral("read me")), 1));
        recovery = waitFor(writer.recoveryKey());
    }
    // No lock file yet, as a data folder an older copy left might lack one.
    ASSERT_TRUE(QFile::remove(file(".lock")));
    const QByteArray vault = fileBytes(file("vault.orvanecontent"));
    // The command the child is started under, which makes the data root read-only for the child
    // alone. It is empty where that cannot be done, and the test is then skipped.
    const QStringList wrapper = testing_support::mountNamespaceWrapper({root()});
    if (wrapper.isEmpty()) GTEST_SKIP() << "a read-only file system of the test's own needs root and unshare";
    const testing_support::ChildTestRun run = testing_support::runChildTest(
        QStringLiteral("EncryptedContentStoreReadOnly.InTheChild"),
        {{QString::fromLatin1(readOnlyRootVariable), root() + QLatin1Char('\n') + recovery}}, wrapper);
    ASSERT_TRUE(run.finished) << run.output.toStdString();
    EXPECT_EQ(run.status, 0) << run.output.toStdString();
    // The exit status is not enough: a run whose only test was skipped also ends with 0. The line
    // with "1 test." shows that the child did its work.
    EXPECT_TRUE(run.output.contains(QStringLiteral("[  PASSED  ] 1 test."))) << run.output.toStdString();
    // The lock file removed above must not have come back, from which the parent sees that the
    // child made nothing in the folder.
    EXPECT_EQ(contentFiles(), (QStringList{QStringLiteral("previous.orvanecontent"), QStringLiteral("vault.orvanecontent")}));
    EXPECT_EQ(fileBytes(file("vault.orvanecontent")), vault);
}

} // namespace

// In the child: the store on the read-only data root its parent names, with the vault's recovery key.
TEST(EncryptedContentStoreReadOnly, InTheChild)
{
    // In an ordinary run the variable is not set. Splitting the empty text gives one part, not
    // two, so the test is skipped.
    const QStringList given = qEnvironmentVariable(readOnlyRootVariable).split(QLatin1Char('\n'));
    if (given.size() != 2) GTEST_SKIP() << "runs in a child process whose data root is on a read-only file system";
    // A new, empty key store: keys the parent kept in memory do not reach another process, which
    // is why the recovery key is passed along.
    CountingKeys keys;
    EncryptedContentStore store(given[0], keys.store);
    // Without its key the vault is locked as anywhere else; the recovery key opens it, read-only.
    EXPECT_EQ(vaultErrorOf([&] { waitFor(store.load()); }), ContentVaultError::Kind::missingKey);
    // The key is stored even though the folder cannot be written, since the key store is apart
    // from it. The second store below relies on this when it loads without a key.
    EXPECT_EQ(waitFor(store.load(given[1])).projects.at(0).notes.at(0).title, QStringLiteral("read me"));
    // Nobody called refuseWrites here. The store found out by itself that the folder is read-only
    // and gives that as the reason.
    EXPECT_EQ(waitFor(store.writeRefusal()), std::optional(QStringLiteral("read-only file system")));
    EncryptedContentStore again(given[0], keys.store);
    EXPECT_EQ(waitFor(again.load()).projects.at(0).notes.at(0).title, QStringLiteral("read me"));
    try {
        // The vault is loaded and the revision is new, so the save gets as far as the refusal and
        // is not turned away as notLoaded or skipped.
        waitFor(again.save(ProjectContentVault(), 1));
        ADD_FAILURE() << "saved";
    } catch (const platform::UserError &error) {
        EXPECT_EQ(error.userText(), QStringLiteral("Notes and tasks cannot be written: read-only file system."));
    }
}
