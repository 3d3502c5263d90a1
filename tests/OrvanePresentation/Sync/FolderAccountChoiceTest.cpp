// Two computers each made an account for their copy of the sync folder before the file-sync tool brought
// them together, in every ordinary way that can happen: both running (their clocks agreeing or not), the
// second closed while the copies meet, its clock put right in between, the first's maker away with a
// computer that joined it present, the first an earlier version's folder, the first leaving before it saw
// the second. The tool keeps the newer of two versions of a path and makes no clash copy. Whichever account
// the folder keeps, every computer ends on it, each is asked for its key at most once, entering the key
// that Show Key shows on a computer of it ends the question, every note written anywhere reaches every
// computer still using the folder, nothing is left waiting, and the sentences are gone.
#include "OrvaneHarnessCore/Sync/SimulatedSyncTool.h"
#include "OrvanePresentation/Sync/FolderComputer.h"

#include <QtCore/QSet>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <random>

using namespace orvane;
namespace sf = syncfixtures;

namespace {

// A way two computers each come to make an account.
struct AccountSituation {
    const char *name;
    // The second computer's clock against the first's when it makes its account, and once the copies meet.
    qint64 madeOffset = 0;
    qint64 meetOffset = 0;
    // The second is closed while the copies meet, and opened again this much later.
    std::optional<qint64> closedFor;
    // A third computer joined the first's account, on the first's copy, before the second made its own.
    bool joined = false;
    // The first computer is away from then on, and back at the end.
    bool makerAway = false;
    // The first's account is named by "account.json" alone, as an earlier version made it.
    bool earlierVersion = false;
    // The first stops using the folder before it synced again after the copies met; then a computer joins.
    bool firstStops = false;
};

constexpr qint64 minute = 60'000;
constexpr qint64 hour = 60 * minute;

const QString keyMissingText = QStringLiteral("The sync folder's key is missing on this computer. Select Enter Key\u2026 in Settings \u203a Shared "
                                              "Workspace and paste the key that Show Key\u2026 shows on your other computer. Local changes are safe.");

// Turns a folder of this version into one an earlier version made: its account named in "account.json"
// alone, its records without the account they are sealed under.
QByteArray madeByAnEarlierVersion(const QString &folder, const QString &account)
{
    const QByteArray bytes = testing_support::readBytes(folder + QStringLiteral("/accounts/") + account + QStringLiteral(".json"));
    EXPECT_TRUE(QDir(folder + QStringLiteral("/accounts")).removeRecursively());
    platform::atomicReplace(folder + QStringLiteral("/account.json"), bytes, 0600);
    for (const QString &file : sf::folderFiles(folder)) {
        if (!file.startsWith(QLatin1String("zones/"))) continue;
        nlohmann::json json = nlohmann::json::parse(testing_support::readBytes(folder + QLatin1Char('/') + file).toStdString());
        json.erase("account");
        platform::atomicReplace(folder + QLatin1Char('/') + file, QByteArray::fromStdString(json.dump()), 0600);
    }
    return bytes;
}

// What a computer of the earlier version reads of a copy: "account.json" and the records, nothing of
// "accounts/". The bodies of the notes it reads, and whether any file was set aside.
std::pair<QStringList, bool> earlierVersionReads(const QString &folder, const platform::SecretStore &secrets, const QString &scratch)
{
    const QString view = scratch + QStringLiteral("/earlier-view");
    QDir(view).removeRecursively();
    for (const QString &file : sf::folderFiles(folder)) {
        if (file.startsWith(QLatin1String("accounts/"))) continue;
        QDir().mkpath(QFileInfo(view + QLatin1Char('/') + file).path());
        QFile::copy(folder + QLatin1Char('/') + file, view + QLatin1Char('/') + file);
    }
    cloud::FolderCloudServer reader(view, secrets, QString(), false);
    const cloud::ZoneChanges changes = reader.fetchZoneChanges(WorkspaceCloudTransport::defaultZoneName(), std::nullopt);
    QStringList bodies;
    for (const cloud::Record &record : changes.modified) {
        const WorkspaceSyncRevision revision = WorkspaceCloudTransport::revision(record).revision;
        if (revision.value && std::holds_alternative<SharedWorkspaceNote>(revision.value->payload))
            bodies << std::get<SharedWorkspaceNote>(revision.value->payload).value.body;
    }
    return {bodies, !changes.setAside.isEmpty()};
}

class FolderAccountChoice {
public:
    FolderAccountChoice(const AccountSituation &situation, bool secondSortsFirst) : m_situation(situation), m_secondSortsFirst(secondSortsFirst) {}

    void play();

private:
    using Computer = sf::FolderComputer;

    cloud::FolderCloudServer::Clock clockOf(const qint64 *offset)
    {
        return [this, offset] { return m_now + (offset ? *offset : 0); };
    }
    void write(Computer &computer)
    {
        ++m_note;
        const QString body = computer.name + QStringLiteral(" wrote note ") + QString::number(m_note);
        computer.writeNote(m_note, body);
        m_written[m_note] = body;
    }
    // Notes whether the computer is being asked for the key now; each time it starts to be counts.
    void look(Computer &computer)
    {
        const bool asked = computer.needsKey();
        if (asked && !m_asking[computer.name]) ++m_asked[computer.name];
        m_asking[computer.name] = asked;
    }
    // The key as Show Key shows it on a running computer of the folder's account (or on the earlier
    // version's computer), if one can.
    std::optional<QString> shownKey()
    {
        for (Computer *computer : m_running)
            if (const auto key = computer->shownKey()) return key;
        if (m_earlier)
            if (const auto key = m_earlier->shownKey()) return key;
        return std::nullopt;
    }
    // One step of the tool and an attempt on every running computer; one asked for the key enters the
    // one shown, when a computer shows it.
    void round()
    {
        m_tool->step(1.0);
        m_now += 1'000;
        for (Computer *computer : m_running) {
            const QString failed = computer->sync();
            EXPECT_TRUE(failed.isEmpty() || failed == keyMissingText) << computer->name.toStdString() << ": " << failed.toStdString();
            look(*computer);
        }
        for (Computer *computer : m_running)
            if (computer->needsKey())
                if (const auto key = shownKey()) {
                    computer->enterKey(*key);
                    m_entered.insert(computer->name);
                    look(*computer);
                }
    }
    bool settled()
    {
        if (sf::folderFiles(m_first) != sf::folderFiles(m_second)) return false;
        const auto account = cloud::FolderCloudServer::accountName(m_first);
        for (Computer *computer : m_running) {
            if (computer->needsKey() || computer->journal().account != account || !computer->journal().pending.isEmpty()) return false;
            for (const auto &[item, body] : m_written)
                if (computer->noteBody(item) != body) return false;
        }
        return true;
    }
    void settle(int rounds = 40)
    {
        for (int turn = 0; turn < rounds && !settled(); ++turn) round();
        // Two rounds more: nothing changes any more.
        round();
        round();
    }
    void run(Computer &computer)
    {
        if (!m_running.contains(&computer)) m_running << &computer;
    }

    const AccountSituation &m_situation;
    const bool m_secondSortsFirst;
    QTemporaryDir m_dir;
    QString m_first = m_dir.path() + QStringLiteral("/first");
    QString m_second = m_dir.path() + QStringLiteral("/second");
    qint64 m_now = 1'750'000'000'000;
    qint64 m_secondOffset = 0;
    int m_note = 0;
    std::map<int, QString> m_written;
    QList<Computer *> m_running;
    std::map<QString, int> m_asked;
    std::map<QString, bool> m_asking;
    QSet<QString> m_entered;
    std::mt19937 m_random{7};
    std::optional<sf::SimulatedSyncTool> m_tool;
    // A computer of an earlier version: it made the folder and wrote to it, and now only shows its key.
    Computer *m_earlier = nullptr;
};

void FolderAccountChoice::play()
{
    ASSERT_TRUE(QDir().mkpath(m_first));
    ASSERT_TRUE(QDir().mkpath(m_second));
    Computer studio(m_first, m_dir.path() + QStringLiteral("/studio"), QStringLiteral("Studio"), clockOf(nullptr));
    studio.make();
    write(studio);
    ASSERT_EQ(studio.sync(), QString());
    std::optional<QByteArray> earlierFile;
    if (m_situation.earlierVersion) {
        earlierFile = madeByAnEarlierVersion(m_first, studio.account);
        m_earlier = &studio;
    }
    std::unique_ptr<Computer> den;
    if (m_situation.joined) {
        // Joins the first's account with its key, on the same copy.
        den = std::make_unique<Computer>(m_first, m_dir.path() + QStringLiteral("/den"), QStringLiteral("Den"), clockOf(nullptr));
        den->enterKey(*studio.shownKey());
        ASSERT_EQ(den->sync(), QString());
        write(*den);
        ASSERT_EQ(den->sync(), QString());
        ASSERT_EQ(studio.sync(), QString());
    }
    m_now += 10 * minute;

    // The tool made the second computer's copy, empty, and its user made it the workspace's folder. The
    // accounts are made again until their names sort the way this case wants.
    m_secondOffset = m_situation.madeOffset;
    Computer loft(m_second, m_dir.path() + QStringLiteral("/loft"), QStringLiteral("Loft"), clockOf(&m_secondOffset));
    for (;;) {
        loft.make();
        if ((loft.account < studio.account) == m_secondSortsFirst) break;
        ASSERT_TRUE(QDir(m_second + QStringLiteral("/accounts")).removeRecursively());
        QFile::remove(loft.local + QStringLiteral("/accounts"));
    }
    write(loft);
    ASSERT_EQ(loft.sync(), QString());
    const QString kept = m_situation.earlierVersion || !m_secondSortsFirst ? studio.account : loft.account;
    const QString lost = kept == studio.account ? loft.account : studio.account;
    m_now += minute;
    m_secondOffset = m_situation.meetOffset;

    m_tool.emplace(m_first, m_second, m_random);
    m_tool->newerWins = true;
    m_tool->noClashCopies = true;
    m_tool->deletions = true;
    if (!m_situation.makerAway && !m_situation.firstStops && !m_situation.earlierVersion) run(studio);
    if (den) run(*den);
    if (!m_situation.closedFor) run(loft);
    if (m_situation.firstStops) {
        // The tool brings the second's account; the first stops using the folder before it looks.
        m_tool->step(1.0);
        studio.leave();
    }
    for (int turn = 0; turn < 4; ++turn) round();
    // Written while the question may still be open: they go out under the folder's account.
    for (Computer *computer : m_running) write(*computer);
    round();
    if (m_situation.closedFor) {
        m_now += *m_situation.closedFor;
        run(loft);
    }
    settle();
    std::unique_ptr<Computer> attic;
    if (m_situation.makerAway) {
        // Decided without the maker: the others are on one account with every note.
        EXPECT_TRUE(settled()) << "with the maker away";
        run(studio);
        settle();
    }
    if (m_situation.firstStops) {
        // A computer that joins afterwards, with the key Show Key shows.
        attic = std::make_unique<Computer>(m_second, m_dir.path() + QStringLiteral("/attic"), QStringLiteral("Attic"), clockOf(nullptr));
        const auto key = shownKey();
        ASSERT_TRUE(key);
        attic->enterKey(*key);
        run(*attic);
        round();
        write(*attic);
        settle();
    }

    ASSERT_TRUE(settled());
    // One account on every computer and in both copies: the one the folder keeps.
    EXPECT_EQ(cloud::FolderCloudServer::accountName(m_first), kept);
    EXPECT_EQ(cloud::FolderCloudServer::accountName(m_second), kept);
    for (const QString &copy : {m_first, m_second})
        EXPECT_EQ(QDir(copy + QStringLiteral("/accounts")).entryList(QDir::Files), QStringList{kept + QStringLiteral(".json")}) << copy.toStdString();
    for (Computer *computer : m_running) {
        SCOPED_TRACE(computer->name.toStdString());
        EXPECT_EQ(computer->journal().account, kept);
        EXPECT_TRUE(computer->journal().pending.isEmpty());
        // A computer of the lost account is asked once, one of the kept account never.
        const bool onLost = computer->account == lost || (computer == den.get() && lost == studio.account);
        EXPECT_EQ(m_asked[computer->name], onLost ? 1 : 0);
        EXPECT_EQ(m_entered.contains(computer->name), onLost);
        for (const auto &[item, body] : m_written) EXPECT_EQ(computer->noteBody(item), body) << item;
        // Every sentence is gone: a last attempt tells nothing.
        computer->failures.clear();
        EXPECT_EQ(computer->sync(), QString());
        EXPECT_EQ(computer->failures, QStringList());
    }
    // The lost account's computers wrote nothing under it that is still there, except one that left.
    if (!m_situation.firstStops || lost == loft.account)
        for (const QString &copy : {m_first, m_second}) EXPECT_EQ(sf::recordsUnder(copy, lost), QStringList()) << copy.toStdString();
    if (earlierFile) {
        // The earlier version's computer still names the account by the same file, and reads every note.
        for (const QString &copy : {m_first, m_second}) EXPECT_EQ(testing_support::readBytes(copy + QStringLiteral("/account.json")), *earlierFile);
        for (const QString &copy : {m_first, m_second}) {
            const auto [bodies, setAside] = earlierVersionReads(copy, studio.secrets, m_dir.path());
            EXPECT_FALSE(setAside);
            for (const auto &[item, body] : m_written) EXPECT_TRUE(bodies.contains(body)) << body.toStdString();
        }
    }
}

TEST(FolderAccountChoice, EveryComputerEndsOnOneAccountAskedAtMostOnceWithEveryNote)
{
    const AccountSituation situations[] = {
        {.name = "both running, the same clock"},
        {.name = "both running, the second an hour behind", .madeOffset = -hour, .meetOffset = -hour},
        {.name = "both running, the second an hour ahead", .madeOffset = hour, .meetOffset = hour},
        {.name = "the second closed as the copies meet, opened a minute later", .closedFor = minute},
        {.name = "the second closed as the copies meet, opened a day later", .closedFor = 24 * hour},
        {.name = "the second's clock put right between making and meeting", .madeOffset = -hour, .meetOffset = 0},
        {.name = "the first's maker away, a computer that joined it present", .joined = true, .makerAway = true},
        {.name = "an earlier version's folder and a newcomer that makes early", .earlierVersion = true},
        {.name = "the first stops before it saw the second, then a computer joins", .joined = true, .firstStops = true},
    };
    for (const AccountSituation &situation : situations)
        for (const bool secondSortsFirst : {false, true}) {
            SCOPED_TRACE(std::string(situation.name) + (secondSortsFirst ? ", the second's account name first" : ", the first's account name first"));
            FolderAccountChoice(situation, secondSortsFirst).play();
        }
}

} // namespace
