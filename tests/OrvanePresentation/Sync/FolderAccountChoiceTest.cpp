// Two computers each made an account for their copy of the sync folder before the file-sync tool brought
// them together, in every ordinary way that can happen: both running (their clocks agreeing or not), the
// second closed while the copies meet, its clock put right in between, the first's maker away with a
// computer that joined it present, the first an earlier version's folder, the first leaving before it saw
// the second. The tool keeps the newer of two versions of a path and makes no clash copy. Whichever account
// the folder keeps, every computer ends on it, each is asked for its key at most once, entering the key
// that Show Key shows on a computer of it ends the question, every note written anywhere reaches every
// computer still using the folder, nothing is left waiting, and the sentences are gone. Each sentence names
// the computers that must take the key and those that can show it. Then the same with the kept account's
// only computer leaving before the other took its key (no computer is left asked for a key nobody can show),
// and with a third computer's account arriving after two settled (the settled computers are not moved).
#include "OrvaneHarnessCore/Sync/SimulatedSyncTool.h"
#include "OrvanePresentation/Sync/FolderComputer.h"

#include <QtCore/QSet>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <deque>
#include <functional>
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
constexpr qint64 day = 24 * hour;

// The names a sentence gives between `from` and `to`: "A", "A and B", "A, B or C".
QStringList namesBetween(const QString &text, const QString &from, const QString &to)
{
    const qsizetype start = text.indexOf(from);
    if (start < 0) return {};
    const qsizetype end = text.indexOf(to, start + from.size());
    if (end < 0) return {};
    QString names = text.mid(start + from.size(), end - start - from.size());
    names.replace(QStringLiteral(" and "), QStringLiteral(", ")).replace(QStringLiteral(" or "), QStringLiteral(", "));
    return names.split(QStringLiteral(", "));
}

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

// How the kept account's only computer goes before the other took its key.
enum class Departure {
    // It stops using the folder while the other is asked.
    stopsWhileAsked,
    // The other is asked and closed; it stops meanwhile; the other is opened a day later.
    stopsWhileTheAskedIsClosed,
};

// Where the third computer's account arrives, and how its name sorts beside the two settled ones'.
struct ThirdArrival {
    bool onFirstCopy = true;
    int position = 0; // 0: first, 1: between the two, 2: last
};

class FolderAccountChoice {
public:
    FolderAccountChoice(const AccountSituation &situation, bool secondSortsFirst) : m_situation(situation), m_secondSortsFirst(secondSortsFirst) {}

    void play();
    void playDeparture(Departure departure);
    void playThird(const ThirdArrival &arrival);

private:
    using Computer = sf::FolderComputer;
    struct Tool {
        sf::SimulatedSyncTool tool;
        // The share of the differences one step brings over.
        double share = 1.0;
    };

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
    // Whether the computer has the key of the account its copy of the folder names.
    static bool holdsFoldersKey(const Computer &computer) { return !computer.needsKey(); }
    const Computer *named(const QString &name) const
    {
        for (const Computer *computer : m_all)
            if (computer->name == name) return computer;
        return nullptr;
    }
    // A sentence a computer was told names every computer that must take the key, and those that can show
    // it: each a computer of this case by its name, as things are in the teller's copy.
    void checkSentence(const Computer &teller, const QString &text)
    {
        SCOPED_TRACE(teller.name.toStdString() + ": " + text.toStdString());
        const auto lacks = [&](const QString &name) {
            const Computer *computer = named(name);
            EXPECT_TRUE(computer) << "names no computer: " << name.toStdString();
            // Its files say what it was at its last attempt: it may have taken the key since (or in another copy).
            if (computer && computer->folder == teller.folder)
                EXPECT_TRUE(computer->needsKey() || !m_running.contains(computer) || m_enteredAt.value(computer->name, -10) >= m_rounds - 1)
                    << name.toStdString();
        };
        if (text.startsWith(QLatin1String("The sync folder's key is missing on this computer"))) {
            EXPECT_TRUE(teller.needsKey());
            for (const QString &name : namesBetween(text, QStringLiteral("and on "), QStringLiteral(". On each"))) lacks(name);
            const QStringList showing = namesBetween(text, QStringLiteral("shows on "), QStringLiteral(". Local changes are safe."));
            EXPECT_FALSE(showing.isEmpty());
            for (const QString &name : showing) {
                const Computer *computer = named(name);
                ASSERT_TRUE(computer) << "names no computer: " << name.toStdString();
                EXPECT_EQ(cloud::FolderCloudServer::keyText(teller.folder, computer->secrets).text.has_value(), true) << name.toStdString() << " cannot show it";
            }
            return;
        }
        if (text.startsWith(QLatin1String("Another computer (")) || text.startsWith(QLatin1String("Other computers ("))) {
            EXPECT_FALSE(teller.needsKey());
            for (const QString &name : namesBetween(text, QStringLiteral("("), QStringLiteral(")"))) lacks(name);
            return;
        }
        ADD_FAILURE() << "an unexpected sentence";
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
    void step()
    {
        for (Tool &tool : m_tools) tool.tool.step(tool.share);
        m_now += 1'000;
    }
    // One step of the tools and an attempt on every running computer; one asked for the key enters the
    // one shown, when a computer shows it (and keys are being entered).
    void round()
    {
        ++m_rounds;
        step();
        for (Computer *computer : m_running) {
            const qsizetype told = computer->failures.size();
            const QString failed = computer->sync();
            if (!failed.isEmpty()) checkSentence(*computer, failed);
            for (qsizetype i = told; i < computer->failures.size(); ++i) {
                m_told[computer->name].insert(computer->failures.at(i));
                if (computer->failures.at(i) != failed) checkSentence(*computer, computer->failures.at(i));
            }
            look(*computer);
        }
        if (!m_enterKeys) return;
        for (Computer *computer : m_running)
            if (computer->needsKey())
                if (const auto key = shownKey()) {
                    computer->enterKey(*key);
                    m_entered.insert(computer->name);
                    m_enteredAt.insert(computer->name, m_rounds);
                    look(*computer);
                }
    }
    bool settled()
    {
        for (const QString &copy : std::as_const(m_copies))
            if (sf::folderFiles(copy) != sf::folderFiles(m_first)) return false;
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
        if (!m_all.contains(&computer)) m_all << &computer;
    }
    void stop(Computer &computer) { m_running.removeAll(&computer); }
    void join(const QString &a, const QString &b, double share = 1.0)
    {
        m_tools.push_back({sf::SimulatedSyncTool(a, b, m_random), share});
        sf::SimulatedSyncTool &tool = m_tools.back().tool;
        tool.newerWins = true;
        tool.noClashCopies = true;
        tool.deletions = true;
    }
    // Studio makes its account on the first copy and Loft its own on the second, named so that the second's
    // comes first or not; each writes a note.
    void makeBoth(Computer &studio, Computer &loft)
    {
        ASSERT_TRUE(QDir().mkpath(m_first));
        ASSERT_TRUE(QDir().mkpath(m_second));
        m_all << &studio << &loft;
        studio.make();
        write(studio);
        ASSERT_EQ(studio.sync(), QString());
        m_now += 10 * minute;
        makeSorted(loft, [&](const QString &account) { return (account < studio.account) == m_secondSortsFirst; });
        write(loft);
        ASSERT_EQ(loft.sync(), QString());
        m_now += minute;
    }
    // The computer's account made again until its name sorts as wanted.
    static void makeSorted(Computer &computer, const std::function<bool(const QString &)> &wanted)
    {
        for (;;) {
            computer.make();
            if (wanted(computer.account)) break;
            ASSERT_TRUE(QDir(computer.folder + QStringLiteral("/accounts")).removeRecursively());
            QFile::remove(computer.local + QStringLiteral("/accounts"));
        }
    }
    // What every computer ends with: the account everywhere, every note, nothing pending, and every
    // sentence gone.
    void checkEnd(const QString &kept)
    {
        ASSERT_TRUE(settled());
        for (const QString &copy : std::as_const(m_copies)) {
            EXPECT_EQ(cloud::FolderCloudServer::accountName(copy), kept) << copy.toStdString();
            EXPECT_EQ(QDir(copy + QStringLiteral("/accounts")).entryList(QDir::Files), QStringList{kept + QStringLiteral(".json")}) << copy.toStdString();
        }
        for (Computer *computer : m_running) {
            SCOPED_TRACE(computer->name.toStdString());
            EXPECT_EQ(computer->journal().account, kept);
            EXPECT_TRUE(computer->journal().pending.isEmpty());
            for (const auto &[item, body] : m_written) EXPECT_EQ(computer->noteBody(item), body) << item;
            computer->failures.clear();
            EXPECT_EQ(computer->sync(), QString());
            EXPECT_EQ(computer->failures, QStringList());
        }
    }

    const AccountSituation &m_situation;
    const bool m_secondSortsFirst;
    QTemporaryDir m_dir;
    QString m_first = m_dir.path() + QStringLiteral("/first");
    QString m_second = m_dir.path() + QStringLiteral("/second");
    QStringList m_copies{m_first, m_second};
    qint64 m_now = 1'750'000'000'000;
    qint64 m_secondOffset = 0;
    int m_note = 0;
    std::map<int, QString> m_written;
    QList<Computer *> m_running;
    QList<const Computer *> m_all;
    std::map<QString, int> m_asked;
    std::map<QString, bool> m_asking;
    QSet<QString> m_entered;
    // Every sentence each computer was told.
    std::map<QString, QSet<QString>> m_told;
    // The round in which each entered the key.
    QHash<QString, int> m_enteredAt;
    int m_rounds = 0;
    bool m_enterKeys = true;
    std::mt19937 m_random{7};
    std::deque<Tool> m_tools;
    // A computer of an earlier version: it made the folder and wrote to it, and now only shows its key.
    Computer *m_earlier = nullptr;
};

void FolderAccountChoice::play()
{
    ASSERT_TRUE(QDir().mkpath(m_first));
    ASSERT_TRUE(QDir().mkpath(m_second));
    Computer studio(m_first, m_dir.path() + QStringLiteral("/studio"), QStringLiteral("Studio"), clockOf(nullptr));
    m_all << &studio;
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
        m_all << den.get();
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
    m_all << &loft;
    makeSorted(loft, [&](const QString &account) { return (account < studio.account) == m_secondSortsFirst; });
    write(loft);
    ASSERT_EQ(loft.sync(), QString());
    const QString kept = m_situation.earlierVersion || !m_secondSortsFirst ? studio.account : loft.account;
    const QString lost = kept == studio.account ? loft.account : studio.account;
    m_now += minute;
    m_secondOffset = m_situation.meetOffset;

    join(m_first, m_second);
    if (!m_situation.makerAway && !m_situation.firstStops && !m_situation.earlierVersion) run(studio);
    if (den) run(*den);
    if (!m_situation.closedFor) run(loft);
    if (m_situation.firstStops) {
        // The tool brings the second's account; the first stops using the folder before it looks.
        m_tools.front().tool.step(1.0);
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

    checkEnd(kept);
    for (Computer *computer : m_running) {
        SCOPED_TRACE(computer->name.toStdString());
        // A computer of the lost account is asked once, one of the kept account never.
        const bool onLost = computer->account == lost || (computer == den.get() && lost == studio.account);
        EXPECT_EQ(m_asked[computer->name], onLost ? 1 : 0);
        EXPECT_EQ(m_entered.contains(computer->name), onLost);
    }
    // Where the lost account has two computers that still use the folder, the kept one names both.
    if (den && !m_situation.firstStops && lost == studio.account)
        EXPECT_TRUE(m_told[loft.name].contains(WorkspaceCloudTransport::otherAccountText(QList<QStringList>{{QStringLiteral("Den"), QStringLiteral("Studio")}})))
            << QStringList(m_told[loft.name].values()).join(QLatin1Char('\n')).toStdString();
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

void FolderAccountChoice::playDeparture(Departure departure)
{
    Computer studio(m_first, m_dir.path() + QStringLiteral("/studio"), QStringLiteral("Studio"), clockOf(nullptr));
    Computer loft(m_second, m_dir.path() + QStringLiteral("/loft"), QStringLiteral("Loft"), clockOf(nullptr));
    makeBoth(studio, loft);
    // The folder keeps the account that sorts first; its computer is the only one of it.
    Computer &keeper = m_secondSortsFirst ? loft : studio;
    Computer &asked = m_secondSortsFirst ? studio : loft;
    join(m_first, m_second);
    run(studio);
    run(loft);
    // The keeper shows its key, but the other does not take it yet.
    m_enterKeys = false;
    for (int turn = 0; turn < 20 && !asked.needsKey(); ++turn) round();
    ASSERT_TRUE(asked.needsKey());
    ASSERT_FALSE(keeper.needsKey());
    round();
    // Written while it is asked: it waits.
    write(asked);
    round();
    EXPECT_FALSE(asked.journal().pending.isEmpty());
    if (departure == Departure::stopsWhileTheAskedIsClosed) {
        asked.close();
        stop(asked);
    }
    // Its user made the second account by mistake and gives up on it, before anyone copied its key.
    keeper.leave();
    stop(keeper);
    m_enterKeys = true;
    if (departure == Departure::stopsWhileTheAskedIsClosed) {
        for (int turn = 0; turn < 4; ++turn) step();
        m_now += day;
        run(asked);
    }
    // The one left goes on under its own account at once, asked nothing more, its changes written out.
    const auto goneOn = [&] {
        return !asked.needsKey() && cloud::FolderCloudServer::accountName(asked.folder) == asked.account && asked.journal().account == asked.account &&
               asked.journal().pending.isEmpty();
    };
    for (int turn = 0; turn < 20 && !goneOn(); ++turn) round();
    ASSERT_TRUE(goneOn());
    settle();
    EXPECT_EQ(m_asked[asked.name], 1);
    EXPECT_FALSE(m_entered.contains(asked.name));
    for (const QString &copy : std::as_const(m_copies)) EXPECT_EQ(cloud::FolderCloudServer::accountName(copy), asked.account) << copy.toStdString();
    asked.failures.clear();
    EXPECT_EQ(asked.sync(), QString());
    EXPECT_EQ(asked.failures, QStringList());

    // The one that left comes back: it is asked once for the key the other shows, and everything written
    // anywhere is everywhere.
    keeper.rejoin();
    run(keeper);
    write(keeper);
    settle();
    checkEnd(asked.account);
    EXPECT_EQ(m_asked[asked.name], 1);
    EXPECT_FALSE(m_entered.contains(asked.name));
    EXPECT_EQ(m_asked[keeper.name], 1);
    EXPECT_TRUE(m_entered.contains(keeper.name));
    for (const QString &copy : std::as_const(m_copies)) EXPECT_EQ(sf::recordsUnder(copy, keeper.account), QStringList()) << copy.toStdString();
}

void FolderAccountChoice::playThird(const ThirdArrival &arrival)
{
    Computer studio(m_first, m_dir.path() + QStringLiteral("/studio"), QStringLiteral("Studio"), clockOf(nullptr));
    Computer loft(m_second, m_dir.path() + QStringLiteral("/loft"), QStringLiteral("Loft"), clockOf(nullptr));
    makeBoth(studio, loft);
    // A third computer made an account of its own copy a day before; it has not met the others yet.
    const QString third = m_dir.path() + QStringLiteral("/third");
    ASSERT_TRUE(QDir().mkpath(third));
    const qint64 earlier = -day;
    Computer attic(third, m_dir.path() + QStringLiteral("/attic"), QStringLiteral("Attic"), clockOf(&earlier));
    m_all << &attic;
    const QString low = std::min(studio.account, loft.account), high = std::max(studio.account, loft.account);
    makeSorted(attic, [&](const QString &account) {
        return arrival.position == 0 ? account < low : arrival.position == 1 ? low < account && account < high : high < account;
    });

    // The two meet and settle: one of them was moved.
    join(m_first, m_second);
    run(studio);
    run(loft);
    settle();
    const QString kept = std::min(studio.account, loft.account);
    checkEnd(kept);
    const Computer &moved = kept == studio.account ? loft : studio;
    const Computer &stayed = kept == studio.account ? studio : loft;
    EXPECT_EQ(m_asked[moved.name], 1);
    EXPECT_EQ(m_asked[stayed.name], 0);

    // Meanwhile the third wrote to its own copy; now that copy meets one of theirs, and the tool brings its
    // files a part at a time, in random order.
    write(attic);
    ASSERT_EQ(attic.sync(), QString());
    m_copies << third;
    join(third, arrival.onFirstCopy ? m_first : m_second, 0.4);
    run(attic);
    write(studio);
    write(loft);
    settle(60);
    // The settled workspace stays: only the newcomer is asked, and nobody is moved twice.
    checkEnd(kept);
    EXPECT_EQ(m_asked[moved.name], 1);
    EXPECT_EQ(m_asked[stayed.name], 0);
    EXPECT_EQ(m_asked[attic.name], 1);
    EXPECT_TRUE(m_entered.contains(attic.name));
    EXPECT_FALSE(m_entered.contains(stayed.name));
    for (const QString &copy : std::as_const(m_copies)) EXPECT_EQ(sf::recordsUnder(copy, attic.account), QStringList()) << copy.toStdString();
}

TEST(FolderAccountChoice, EveryComputerEndsOnOneAccountAskedAtMostOnceWithEveryNote)
{
    // What the kept computer says of one other account with two computers, and what one without the key
    // says where another computer must enter it too.
    EXPECT_EQ(WorkspaceCloudTransport::otherAccountText(QList<QStringList>{{QStringLiteral("Den"), QStringLiteral("Studio")}}),
              QStringLiteral("Other computers (Den and Studio) use a different account in this sync folder. Their changes arrive once each takes "
                             "this workspace's key: Show Key\u2026 here, Enter Key\u2026 there. Other changes keep syncing."));
    EXPECT_EQ(cloud::FolderCloudServer::missingKeyText({QStringLiteral("Den")}, {QStringLiteral("Loft"), QStringLiteral("Attic")}),
              QStringLiteral("The sync folder's key is missing on this computer and on Den. On each, select Enter Key\u2026 in Settings \u203a Shared "
                             "Workspace and paste the key that Show Key\u2026 shows on Loft or Attic. Local changes are safe."));
    const AccountSituation situations[] = {
        {.name = "both running, the same clock"},
        {.name = "both running, the second an hour behind", .madeOffset = -hour, .meetOffset = -hour},
        {.name = "both running, the second an hour ahead", .madeOffset = hour, .meetOffset = hour},
        {.name = "the second closed as the copies meet, opened a minute later", .closedFor = minute},
        {.name = "the second closed as the copies meet, opened a day later", .closedFor = day},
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

// The kept account's only computer stops using the folder before the other took its key, and nobody joins:
// the other goes on under its own account without being asked again, and once the one that left comes back
// it is the one asked; every note is everywhere.
TEST(FolderAccountChoice, NoComputerIsLeftAskedForAKeyThatNoComputerOfTheFolderCanShow)
{
    const std::pair<Departure, const char *> departures[] = {
        {Departure::stopsWhileAsked, "the kept account's only computer stops before the other took the key"},
        {Departure::stopsWhileTheAskedIsClosed, "the asked computer closed, its asker gone, opened a day later"},
    };
    const AccountSituation plain{.name = "plain"};
    for (const auto &[departure, name] : departures)
        for (const bool secondSortsFirst : {false, true}) {
            SCOPED_TRACE(std::string(name) + (secondSortsFirst ? ", the second's account name first" : ", the first's account name first"));
            FolderAccountChoice(plain, secondSortsFirst).playDeparture(departure);
        }
}

// Two computers settled on one account, one of them moved; a third computer's account, made earlier, arrives
// later at either copy, its name before, between or after theirs: the newcomer is asked, nobody is moved twice.
TEST(FolderAccountChoice, AThirdAccountArrivingAfterTwoComputersSettledMovesNeither)
{
    const AccountSituation plain{.name = "plain"};
    for (const bool onFirstCopy : {true, false})
        for (const int position : {0, 1, 2})
            for (const bool secondSortsFirst : {false, true}) {
                SCOPED_TRACE(std::string(onFirstCopy ? "at the first copy" : "at the second copy") +
                             (position == 0 ? ", its name first" : position == 1 ? ", its name between" : ", its name last") +
                             (secondSortsFirst ? ", the second's account name first" : ", the first's account name first"));
                FolderAccountChoice(plain, secondSortsFirst).playThird({onFirstCopy, position});
            }
}

} // namespace
