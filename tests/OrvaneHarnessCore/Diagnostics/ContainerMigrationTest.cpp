// The data-folder migration on scratch home folders: every situation a launch can meet, the moves and
// their failures, a lock held by another process, and launches killed at every step.
#include "OrvaneHarnessCore/Diagnostics/ContainerMigration.h"
#include "OrvaneHarnessCore/Diagnostics/StoredPath.h"
#include "Platform/FileOperations.h"
#include "Platform/HarnessError.h"
#include "Platform/PropertyList.h"

#include "QtPrinters.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <map>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace orvane;
using Outcome = ContainerMigration::Outcome;
using Record = ContainerMigration::Record;

namespace {

// The fixed clock of these tests. It is a whole second because the journal keeps no fractions, and
// a finer time would not compare equal after being read back.
const QDateTime moment = QDateTime::fromString(QStringLiteral("2025-01-31T14:25:01Z"), Qt::ISODate);

// Creates the folders above the file first, so a test can name a deep path at once. A file that
// cannot be opened ends this helper, not the test that called it.
void writeFile(const QString &path, const QByteArray &bytes)
{
    platform::createDirectories(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

// A file that cannot be opened reads as empty bytes, so a missing file and an empty one look the
// same to the caller.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

// Every file and link below a folder with a digest of its content: a tree is whole when this is equal.
std::map<QString, QByteArray> checksums(const QString &root)
{
    std::map<QString, QByteArray> sums;
    // Hidden brings in the journal, whose name starts with a dot, and System brings in links whose
    // target is missing. Links are listed but not entered, so a tree is never read through one of
    // them.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        // Relative names make the trees of different folders comparable, such as the source before
        // a move and the destination after it.
        const QString relative = QDir(root).relativeFilePath(path);
        // The link test has to come first, because isDir follows a link and would report a link to
        // a folder as a plain folder.
        if (info.isSymLink()) sums[relative] = "link:" + info.symLinkTarget().toUtf8();
        else if (info.isDir()) sums[relative] = "folder";
        else sums[relative] = QCryptographicHash::hash(readAll(path), QCryptographicHash::Sha256).toHex();
    }
    return sums;
}

// The seed goes into the catalog and the console output, so the digests of two trees with
// different seeds differ. A tree that ended up in the wrong place is noticed, not just a missing
// one.
void makeTree(const QString &root, const QByteArray &seed)
{
    writeFile(root + QStringLiteral("/catalog.json"), "{\"projects\":[\"" + seed + "\"]}");
    writeFile(root + QStringLiteral("/sessions/run-1/console.txt"), "output of " + seed);
    writeFile(root + QStringLiteral("/sessions/run-1/events.jsonl"), "{}\n{}\n");
    writeFile(root + QStringLiteral("/preferences.json"), "{\"fontSize\":13}");
}

// One scratch home with its hooks; a test may make several.
struct Scratch {
    void setUp()
    {
        ASSERT_TRUE(m_temp.isValid());
        // The temporary folder may be reached through a link. Resolving it first makes the
        // expected paths equal to those the migration reports. The home folder itself does not
        // exist yet, so the folder above it is the one resolved.
        home = QDir(m_temp.path()).canonicalPath() + QStringLiteral("/home");
        platform::createDirectories(home);
        locations = ContainerMigration::Locations::forHome(home, home + QStringLiteral("/.local/share"));
        source = locations.source();
        destination = locations.destination;
        // Lies beside the home folder, not in it, so a digest of the whole home does not change
        // when a preference is written.
        defaultsFile = QDir(m_temp.path()).canonicalPath() + QStringLiteral("/defaults.json");
    }

    // The hooks hold a pointer to this object, so the scratch must outlive each migration made
    // from it and must not be moved in the meantime.
    ContainerMigration::System system()
    {
        ContainerMigration::System hooks;
        // This hook and the clock read the members when they are called, so a test can change
        // otherCopy or now between two runs.
        hooks.otherInstanceRunning = [this] { return otherCopy; };
        hooks.now = [this] { return now; };
        hooks.rename = [this](const QString &from, const QString &to) {
            // A hook set by a test replaces the rename altogether. If it should still move
            // something, it has to call defaultRename itself, before or after the failure it
            // plays.
            if (renameHook) renameHook(from, to);
            else ContainerMigration::System::defaultRename(from, to);
        };
        hooks.link = &ContainerMigration::System::defaultLink;
        hooks.log = [this](const QString &message) { lines.push_back(message); };
        hooks.defaults = ContainerMigration::Defaults::of(defaults());
        return hooks;
    }
    platform::UserDefaults defaults() const { return platform::UserDefaults(defaultsFile); }
    // Builds a new object each time, so two runs in a row behave like two launches: the second
    // knows only what the first left on disk and in the preferences.
    ContainerMigration migration() { return ContainerMigration(locations, system()); }
    Outcome run() { return migration().run(); }

    QString parentOf(const QString &path) const { return QFileInfo(path).path(); }
    // Follows the current value of now. After a test moves the clock this gives the new name, and
    // an earlier one has to be spelled out from its own time.
    QString asideName(const QString &suffix = QString()) const
    {
        return destination + QStringLiteral("-before-migration-") + ContainerMigration::stamp(now) + suffix;
    }
    // Reads the journal at the destination. Before the source has moved the journal lies in the
    // source folder, and tests of that stage read it from there.
    std::optional<Record> journal() const { return ContainerMigration::readRecord(destination); }
    void writeLocation(const QString &url)
    {
        // The address goes into the JSON as it is, so it must not contain quotes or backslashes.
        writeFile(source + QStringLiteral("/data-location.json"), "{\"url\":\"" + url.toUtf8() + "\"}");
    }
    Record completedRecord() const
    {
        Record record(source, destination, moment);
        record.completedAt = moment;
        return record;
    }

    // Deletes the whole scratch folder when the object goes away. It is declared first and so
    // destroyed last.
    QTemporaryDir m_temp;
    QString home, source, destination, defaultsFile;
    ContainerMigration::Locations locations;
    QDateTime now = moment;
    bool otherCopy = false;
    QStringList lines;
    std::function<void(const QString &, const QString &)> renameHook;
};

// Inherits the scratch, so a test body uses its members directly. A test that needs more than one
// home declares further Scratch objects next to it.
class ContainerMigrationTest : public ::testing::Test, public Scratch {
protected:
    // GoogleTest calls SetUp, and the work is in setUp so that a lone Scratch can use it too. A
    // fatal failure in there keeps the test body from running.
    void SetUp() override { setUp(); }
};

} // namespace

TEST_F(ContainerMigrationTest, LocationsOfAHomeFolder)
{
    EXPECT_EQ(locations.container, home + QStringLiteral("/Library/Containers/com.zembra.Orvane/Data"));
    EXPECT_EQ(source, locations.container + QStringLiteral("/Library/Application Support/Orvane"));
    EXPECT_EQ(locations.preferences(), locations.container + QStringLiteral("/Library/Preferences/com.zembra.Orvane.plist"));
    EXPECT_EQ(destination, home + QStringLiteral("/.local/share/Orvane"));
    EXPECT_EQ(locations.home(), home);
    // The folder name differs only in the case of one letter, and no home folder is derived from
    // it: the container path is matched exactly.
    ContainerMigration::Locations cased(home + QStringLiteral("/Library/containers/com.zembra.Orvane/Data"), destination);
    EXPECT_EQ(cased.home(), std::nullopt);
}

TEST_F(ContainerMigrationTest, JournalKeepsWholeSecondsAndSortedKeys)
{
    Record record(source, destination, moment);
    // Keys are sorted, slashes are escaped, and the fields that are not set yet, such as
    // completedAt, are left out instead of written as null. The paths are copied before the
    // replacement, which would otherwise change the members.
    EXPECT_EQ(QString::fromUtf8(record.encoded()),
              QStringLiteral("{\n  \"destination\" : \"%1\",\n  \"movedAside\" : [],\n  \"source\" : \"%2\",\n  \"startedAt\" : "
                             "\"2025-01-31T14:25:01Z\"\n}")
                  .arg(QString(destination).replace(QStringLiteral("/"), QStringLiteral("\\/")),
                       QString(source).replace(QStringLiteral("/"), QStringLiteral("\\/"))));
    record.completedAt = moment;
    record.linkCreated = true;
    record.movedAside = {QStringLiteral("/a"), QStringLiteral("/b")};
    // The round trip runs with the optional fields filled, so it also covers those that the text
    // above leaves out.
    EXPECT_EQ(Record::decoded(record.encoded()), record);

    struct Case {
        const char *name;
        QByteArray text;
        bool readable;
    };
    // movedAside is required even when it is empty, while linkCreated may be missing but must be a
    // boolean if it is there. One bad field makes the whole journal unreadable, with no partial
    // record.
    const Case cases[] = {
        {"complete", R"({"source":"/s","destination":"/d","movedAside":[],"startedAt":"2025-01-31T14:25:01Z"})", true},
        {"fractional seconds", R"({"source":"/s","destination":"/d","movedAside":[],"startedAt":"2025-01-31T14:25:01.5Z"})", false},
        {"no movedAside", R"({"source":"/s","destination":"/d","startedAt":"2025-01-31T14:25:01Z"})", false},
        {"flag of the wrong type", R"({"source":"/s","destination":"/d","movedAside":[],"startedAt":"2025-01-31T14:25:01Z","linkCreated":"yes"})", false},
        {"not an object", "[]", false},
    };
    for (const Case &c : cases) EXPECT_EQ(Record::decoded(c.text).has_value(), c.readable) << c.name;
}

// Every situation of a launch, with what it answers exactly.
TEST_F(ContainerMigrationTest, EverySituationAnswersItsOutcome)
{
    struct Case {
        const char *name;
        std::function<void(Scratch &)> setup;
        // A function, because the expected paths contain the scratch home, which exists only once
        // the row has been set up.
        std::function<Outcome(Scratch &)> expected;
    };
    const QString homeMessage = QStringLiteral(" That is your home folder or a folder that contains it. Orvane does not use it as its data folder. "
                                               "Choose Use Default Folder to continue without it.");
    // The rows also show which sign wins. A stored folder is used even though the source holds
    // data, and another running copy defers the launch before a link or a folder at the source is
    // followed.
    const Case cases[] = {
        {"stored folder that exists, even empty",
         [](auto &t) {
             platform::createDirectories(t.home + QStringLiteral("/Elsewhere"));
             t.defaults().set(QStringLiteral("Orvane.DataFolder"), QString(t.home + QStringLiteral("/Elsewhere")));
             makeTree(t.source, "ignored");
         },
         [](auto &t) { return Outcome::usingFolder(t.home + QStringLiteral("/Elsewhere"), false, std::nullopt); }},
        {"stored folder that is a file",
         [](auto &t) {
             // The item at the stored path exists but is a file, so it is treated like a missing
             // folder. The answer carries the home folder, the nearest folder above it.
             writeFile(t.home + QStringLiteral("/file"), "x");
             t.defaults().set(QStringLiteral("Orvane.DataFolder"), QString(t.home + QStringLiteral("/file")));
         },
         [](auto &t) {
             return Outcome::needsAttention(QStringLiteral("Orvane keeps its data in ") + t.home +
                                                QStringLiteral("/file, which is not available. If it is on a volume that is not connected, "
                                                               "connect the volume and choose Try Again. If the folder was deleted, choose Use "
                                                               "Default Folder."),
                                            {t.home}, true);
         }},
        {"stored value that is a number counts as absent",
         [](auto &t) { t.defaults().set(QStringLiteral("Orvane.DataFolder"), 5); },
         [](auto &) { return Outcome::nothingToMigrate(); }},
        {"kept container with an aside folder not yet reported",
         [](auto &t) {
             Record record = t.completedRecord();
             record.keptContainer = true;
             record.movedAside = {QStringLiteral("/aside-1")};
             platform::createDirectories(t.destination);
             ContainerMigration::writeRecord(record, t.destination);
         },
         [](auto &) { return Outcome::startedEmpty(QStringLiteral("/aside-1")); }},
        {"kept container and a source folder with data",
         [](auto &t) {
             // The container was kept on purpose, so a folder at the source is no surprise by
             // itself. Only the data in it makes the launch report it.
             Record record = t.completedRecord();
             record.keptContainer = true;
             platform::createDirectories(t.destination);
             ContainerMigration::writeRecord(record, t.destination);
             makeTree(t.source, "back");
         },
         [](auto &t) { return Outcome::containerReappeared(t.source, true); }},
        {"kept container without data at the source",
         [](auto &t) {
             // The counterpart to the row before: the source folder is there but empty, and the
             // launch stays quiet.
             Record record = t.completedRecord();
             record.keptContainer = true;
             platform::createDirectories(t.destination);
             ContainerMigration::writeRecord(record, t.destination);
             platform::createDirectories(t.source);
         },
         [](auto &) { return Outcome::alreadyMigrated(); }},
        {"completed and the source folder back as a folder",
         [](auto &t) {
             // Here the container was not kept. After a completed move a link belongs at the
             // source, so even an empty real folder there is reported.
             platform::createDirectories(t.destination);
             ContainerMigration::writeRecord(t.completedRecord(), t.destination);
             platform::createDirectories(t.source);
         },
         [](auto &t) { return Outcome::containerReappeared(t.source, true); }},
        {"source missing and the journal unfinished for it",
         [](auto &t) {
             platform::createDirectories(QFileInfo(t.source).path());
             makeTree(t.destination, "moved");
             // This is the state after the data has moved but before the link was made and the
             // journal completed. The launch does the remaining steps and answers as if it had
             // done the whole move.
             ContainerMigration::writeRecord(Record(t.source, t.destination, moment), t.destination);
         },
         [](auto &t) {
             Record record(t.source, t.destination, moment);
             record.linkCreated = true;
             record.completedAt = moment;
             return Outcome::migrated(record);
         }},
        {"nothing there", [](auto &) {}, [](auto &) { return Outcome::nothingToMigrate(); }},
        {"source is a link to the destination with a completed journal",
         [](auto &t) {
             platform::createDirectories(t.destination);
             ContainerMigration::writeRecord(t.completedRecord(), t.destination);
             platform::createDirectories(QFileInfo(t.source).path());
             // This is the normal state of each launch after a finished move.
             ContainerMigration::System::defaultLink(t.source, t.destination);
         },
         [](auto &) { return Outcome::alreadyMigrated(); }},
        {"source is a link elsewhere while another copy runs",
         [](auto &t) {
             makeTree(t.home + QStringLiteral("/Data"), "linked");
             platform::createDirectories(QFileInfo(t.source).path());
             // The link would be followed and its folder used, as another row shows, if no other
             // copy were running.
             ContainerMigration::System::defaultLink(t.source, t.home + QStringLiteral("/Data"));
             t.otherCopy = true;
         },
         [](auto &) {
             return Outcome::deferred(QStringLiteral("Another copy of Orvane is open. Quit it, then choose Try Again to bring your projects and "
                                                     "saved runs from the previous version."));
         }},
        {"source is a link to a folder with data",
         [](auto &t) {
             makeTree(t.home + QStringLiteral("/Data"), "linked");
             platform::createDirectories(QFileInfo(t.source).path());
             ContainerMigration::System::defaultLink(t.source, t.home + QStringLiteral("/Data"));
         },
         [](auto &t) { return Outcome::usingFolder(t.home + QStringLiteral("/Data"), true, std::nullopt); }},
        {"source is a link to a missing folder",
         [](auto &t) {
             platform::createDirectories(QFileInfo(t.source).path());
             // The target is relative to the folder that holds the link, Data/Library/Application
             // Support in the container. Four steps up lead to Library/Containers, so with the "."
             // dropped it becomes Library/Containers/Gone/Data, which is the path the message has
             // to show.
             ContainerMigration::System::defaultLink(t.source, QStringLiteral("../../../../Gone/./Data"));
         },
         [](auto &t) {
             return Outcome::needsAttention(QStringLiteral("The previous version of Orvane kept its data through ") + t.source +
                                                QStringLiteral(", which points to ") + t.home +
                                                QStringLiteral("/Library/Containers/Gone/Data. That folder is not available. If it is on a "
                                                               "volume that is not connected, connect the volume and choose Try Again. If the "
                                                               "folder was deleted, choose Use Default Folder."),
                                            {QFileInfo(t.source).path()}, true);
         }},
        {"source is a file",
         [](auto &t) { writeFile(t.source, "not a folder"); },
         [](auto &t) {
             return Outcome::needsAttention(t.source + QStringLiteral(" is not a folder, so Orvane cannot tell where the previous version kept "
                                                                      "its data. Choose Use Default Folder to continue without it."),
                                            {QFileInfo(t.source).path()}, true);
         }},
        {"source is a folder while another copy runs",
         [](auto &t) {
             makeTree(t.source, "data");
             t.otherCopy = true;
         },
         [](auto &) {
             return Outcome::deferred(QStringLiteral("Another copy of Orvane is open. Quit it, then choose Try Again to bring your projects and "
                                                     "saved runs from the previous version."));
         }},
        {"data-location.json names the home folder",
         [](auto &t) {
             makeTree(t.source, "data");
             t.writeLocation(QUrl::fromLocalFile(t.home).toString());
         },
         [homeMessage](auto &t) {
             return Outcome::needsAttention(QStringLiteral("The previous version of Orvane used the data folder ") + t.home + QLatin1Char('.') +
                                                homeMessage,
                                            {t.source}, true);
         }},
        {"data-location.json names a folder with data",
         [](auto &t) {
             makeTree(t.source, "data");
             makeTree(t.home + QStringLiteral("/Kept"), "kept");
             // A folder named by the earlier data stays where it is. The second value is true
             // because this launch found it there; for a folder already stored in the preferences
             // it is false.
             t.writeLocation(QUrl::fromLocalFile(t.home + QStringLiteral("/Kept")).toString());
         },
         [](auto &t) { return Outcome::usingFolder(t.home + QStringLiteral("/Kept"), true, std::nullopt); }},
        {"data-location.json names the destination, which is missing",
         [](auto &t) {
             makeTree(t.source, "data");
             // The recorded folder is the default one, so the answer is that the migration is
             // done, although that folder does not exist and the source holds data.
             t.writeLocation(QUrl::fromLocalFile(t.destination).toString());
         },
         [](auto &) { return Outcome::alreadyMigrated(); }},
        {"data-location.json names a web address",
         [](auto &t) {
             makeTree(t.source, "data");
             // An address that is no local file is passed over, and the source is moved as if
             // data-location.json were absent.
             t.writeLocation(QStringLiteral("https://example.com/x"));
         },
         [](auto &t) {
             Record record(t.source, t.destination, moment);
             record.linkCreated = true;
             record.completedAt = moment;
             return Outcome::migrated(record);
         }},
        {"a journal with fractional seconds counts as absent",
         [](auto &t) {
             // If this journal were readable, the folder at the source would be answered with
             // containerReappeared. As it is not, the destination counts as a folder of unknown
             // origin and goes aside, journal included, before the source moves in.
             writeFile(t.destination + QStringLiteral("/.orvane-container-migration.json"),
                       "{\"source\":\"" + t.source.toUtf8() + "\",\"destination\":\"" + t.destination.toUtf8() +
                           "\",\"movedAside\":[],\"startedAt\":\"2025-01-31T14:25:01.250Z\",\"completedAt\":\"2025-01-31T14:25:01.250Z\"}");
             platform::createDirectories(t.source);
         },
         [](auto &t) {
             Record record(t.source, t.destination, moment);
             record.movedAside = {t.asideName()};
             record.linkCreated = true;
             record.completedAt = moment;
             return Outcome::migrated(record);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a home of its own, so nothing a row leaves behind reaches the next. The
        // home of the fixture is not used here.
        Scratch fresh;
        fresh.setUp();
        c.setup(fresh);
        EXPECT_EQ(fresh.run(), c.expected(fresh));
    }
}

TEST_F(ContainerMigrationTest, NothingThereRecordsItOnce)
{
    EXPECT_EQ(run(), Outcome::nothingToMigrate());
    const QByteArray written = readAll(destination + QStringLiteral("/.orvane-container-migration.json"));
    const nlohmann::json object = nlohmann::json::parse(written.toStdString());
    std::vector<std::string> keys;
    for (const auto &item : object.items()) keys.push_back(item.key());
    // The parser keeps the keys of an object sorted, so this checks which keys are there and not
    // their order in the file. linkCreated is written as false, while keptContainer does not
    // appear.
    EXPECT_EQ(keys, (std::vector<std::string>{"completedAt", "destination", "linkCreated", "movedAside", "source", "startedAt"}));
    EXPECT_EQ(object.at("linkCreated"), false);
    EXPECT_EQ(object.at("completedAt"), "2025-01-31T14:25:01Z");

    // The clock moves on by an hour so that a journal written a second time would differ in its
    // times. The equal bytes then show that the second run left the file alone.
    now = moment.addSecs(3600);
    EXPECT_EQ(run(), Outcome::nothingToMigrate());
    EXPECT_EQ(readAll(destination + QStringLiteral("/.orvane-container-migration.json")), written);
}

TEST_F(ContainerMigrationTest, ReportsAreGivenOnce)
{
    Record kept = completedRecord();
    kept.keptContainer = true;
    kept.movedAside = {QStringLiteral("/aside-1")};
    platform::createDirectories(destination);
    ContainerMigration::writeRecord(kept, destination);
    // The first run notes in the journal that the aside folder was reported, so the second has
    // nothing left to say.
    EXPECT_EQ(run(), Outcome::startedEmpty(QStringLiteral("/aside-1")));
    EXPECT_EQ(run(), Outcome::alreadyMigrated());
    makeTree(source, "again");
    EXPECT_EQ(run(), Outcome::containerReappeared(source, true));
    // The answer stays the same as long as the folder is there. Only the last value drops to
    // false, which marks the report as an old one, and the log line is not repeated either.
    EXPECT_EQ(run(), Outcome::containerReappeared(source, false));
    EXPECT_EQ(lines.count(source + QStringLiteral(" appeared after the migration. Both folders stay unchanged.")), 1);
}

TEST_F(ContainerMigrationTest, ProblemsOfAFolder)
{
    const ContainerMigration subject = migration();
    const QString system = QStringLiteral("That is a system location.");
    const QString other = QStringLiteral("That folder belongs to another app.");
    struct Case {
        QString folder;
        std::optional<QString> problem;
    };
    // Data inside the app's own container is accepted, although other folders below
    // Library/Containers count as another app's.
    makeTree(home + QStringLiteral("/Library/Containers/com.zembra.Orvane/Data/Kept"), "own");
    // The first rule that applies gives the answer. "/srv" is called a system location and not a
    // folder without data, so the check of the content comes last.
    const Case cases[] = {
        {QStringLiteral("/"), QStringLiteral("That is your home folder or a folder that contains it.")},
        {home, QStringLiteral("That is your home folder or a folder that contains it.")},
        {QFileInfo(home).path(), QStringLiteral("That is your home folder or a folder that contains it.")},
        {QStringLiteral("/Volumes"), system},
        // The scratch home lies inside "/tmp", so that answer comes first.
        {QStringLiteral("/tmp"), QStringLiteral("That is your home folder or a folder that contains it.")},
        {QStringLiteral("/private/tmp"), system},
        {QStringLiteral("/usr/local/data"), system},
        {QStringLiteral("/proc/1"), system},
        {QStringLiteral("/lib64"), system},
        {QStringLiteral("/run/user"), system},
        {QStringLiteral("/mnt"), system},
        {QStringLiteral("/media"), system},
        {QStringLiteral("/srv"), system},
        {home + QStringLiteral("/Library/Containers/com.other.App/Data"), other},
        {home + QStringLiteral("/Library/Group Containers/group.x"), other},
        {home + QStringLiteral("/Library/Containers/com.zembra.Orvane/Data/Kept"), std::nullopt},
        {home + QStringLiteral("/Empty"), QStringLiteral("It does not contain Orvane data: no catalog.json, preferences.json, or sessions folder.")},
    };
    // With true the folder must also hold Orvane data, which the last row fails. The calls after
    // the loop pass false, since the disks they name need not exist.
    for (const Case &c : cases) EXPECT_EQ(subject.problem(c.folder, true), c.problem) << c.folder.toStdString();
    // Subfolders of "/Volumes", "/mnt" and "/tmp" are places like any other.
    EXPECT_EQ(subject.problem(QStringLiteral("/Volumes/Disk"), false), std::nullopt);
    // "/mnt" itself is refused in the table and a folder below it is not, unlike "/usr" or
    // "/proc", where the folders below are refused as well.
    EXPECT_EQ(subject.problem(QStringLiteral("/mnt/disk"), false), std::nullopt);
}

TEST_F(ContainerMigrationTest, RecordedLocationInASubfolderOfASharedPlaceIsUsedInPlace)
{
    // "/tmp" itself is refused; a folder inside it that holds data is used where it is.
    makeTree(source, "data");
    // Beside the scratch home and not in it, so the folder is judged only by its place below the
    // temporary folder.
    const QString kept = QDir(m_temp.path()).canonicalPath() + QStringLiteral("/Disk");
    makeTree(kept, "kept");
    writeLocation(QUrl::fromLocalFile(kept).toString());
    EXPECT_EQ(run(), Outcome::usingFolder(kept, true, std::nullopt));
    // The first run stores the folder it found. The second takes it from the preferences without
    // going back to data-location.json, and so the flag turns to false.
    EXPECT_EQ(defaults().stringValue(QStringLiteral("Orvane.DataFolder")), kept);
    EXPECT_EQ(run(), Outcome::usingFolder(kept, false, std::nullopt));
}

TEST_F(ContainerMigrationTest, MovesAnExistingDestinationAsideAndLinks)
{
    makeTree(source, "earlier");
    makeTree(destination, "already there");
    // Both digests are taken before the run, since afterwards each tree is under another name.
    const auto sourceTree = checksums(source);
    const auto destinationTree = checksums(destination);

    const Outcome outcome = run();
    ASSERT_EQ(outcome.kind, Outcome::Kind::migrated) << outcome.description().toStdString();
    Record expected(source, destination, moment);
    expected.movedAside = {asideName()};
    expected.linkCreated = true;
    expected.completedAt = moment;
    EXPECT_EQ(outcome, Outcome::migrated(expected));
    EXPECT_EQ(journal(), expected);
    EXPECT_EQ(checksums(asideName()), destinationTree);
    auto moved = checksums(destination);
    // The journal is written into the source before the move and travels with it. It is the one
    // file the moved tree has in addition, so it is taken out before the comparison.
    moved.erase(QStringLiteral(".orvane-container-migration.json"));
    EXPECT_EQ(moved, sourceTree);
    EXPECT_EQ(QFileInfo(source).symLinkTarget(), destination);

    const QString asideLine = QStringLiteral("Moved the existing ") + destination + QStringLiteral(" aside to ") + asideName() + QLatin1Char('.');
    const QString moveLine = QStringLiteral("Moved ") + source + QStringLiteral(" to ") + destination + QLatin1Char('.');
    // Both lines must be there before their order is compared. indexOf gives -1 for a missing
    // line, and the comparison below would then pass without an aside line.
    ASSERT_TRUE(lines.contains(asideLine) && lines.contains(moveLine)) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_LT(lines.indexOf(asideLine), lines.indexOf(moveLine));
    EXPECT_EQ(run(), Outcome::alreadyMigrated());
}

TEST_F(ContainerMigrationTest, AsideNamesSkipTakenOnes)
{
    // The plain name is taken by a folder and "-2" by a file. Any item blocks a name, the numbers
    // start at 2, and so "-3" is the first one free.
    platform::createDirectories(asideName());
    writeFile(asideName(QStringLiteral("-2")), "a file");
    EXPECT_EQ(migration().asideLocation(), asideName(QStringLiteral("-3")));
}

TEST_F(ContainerMigrationTest, AMoveAcrossVolumesPutsTheDestinationBack)
{
    makeTree(source, "earlier");
    makeTree(destination, "already there");
    const auto destinationTree = checksums(destination);
    renameHook = [this](const QString &from, const QString &to) {
        // Only the move of the source fails. The destination really goes aside before it and
        // really comes back after it, through the same hook.
        if (from == source) throw platform::HarnessError(QStringLiteral("The folders are on different volumes"));
        ContainerMigration::System::defaultRename(from, to);
    };
    EXPECT_EQ(run(), Outcome::failed(QStringLiteral("Cannot move your data from the previous version: The folders are on different volumes. "
                                                    "It stays in ") +
                                     source + QStringLiteral(", and Orvane uses it there.")));
    EXPECT_EQ(checksums(destination), destinationTree);
    EXPECT_FALSE(QFileInfo::exists(asideName()));
    // The entry for the aside folder is taken out of the journal again, because that folder is
    // back in its place and the name leads to nothing.
    EXPECT_EQ(ContainerMigration::readRecord(source)->movedAside, QStringList());
    // This is a second full run, which fails in the same way. After a failed move the data folder
    // of the launch is the source, so the user still sees the projects.
    EXPECT_EQ(migration().dataFolder(run()), source);
}

TEST_F(ContainerMigrationTest, AFailedMoveNamesTheAsideFolderWhenTheDestinationIsTakenAgain)
{
    makeTree(source, "earlier");
    makeTree(destination, "already there");
    renameHook = [this](const QString &from, const QString &to) {
        if (from == source) {
            // Something takes the destination's place before the move fails, so the aside folder
            // cannot be renamed back without replacing it. It stays aside, and the message has to
            // say where.
            platform::createDirectories(destination);
            throw platform::HarnessError(QStringLiteral("The folders are on different volumes"));
        }
        ContainerMigration::System::defaultRename(from, to);
    };
    const Outcome outcome = run();
    EXPECT_EQ(outcome.kind, Outcome::Kind::failed);
    EXPECT_TRUE(outcome.message.endsWith(QStringLiteral(" The folder that was there is now ") + asideName() + QStringLiteral(". It stays in ") +
                                         source + QStringLiteral(", and Orvane uses it there.")))
        << outcome.message.toStdString();
}

// The journal cannot be written after the destination went aside: it comes back, so nothing is moved.
TEST_F(ContainerMigrationTest, AFailedPreparationPutsTheDestinationBack)
{
    makeTree(source, "earlier");
    makeTree(destination, "already there");
    const auto destinationTree = checksums(destination);
    renameHook = [this](const QString &from, const QString &to) {
        ContainerMigration::System::defaultRename(from, to);
        // True only for the step that puts the destination aside. On the way back the destination
        // is the target and not the origin, so that rename goes through undisturbed.
        if (from == destination) {
            // The journal's place becomes a folder that holds something, so replacing it fails.
            const QString journalPath = source + QStringLiteral("/.orvane-container-migration.json");
            QFile::remove(journalPath);
            writeFile(journalPath + QStringLiteral("/blocker"), "x");
        }
    };
    const Outcome outcome = run();
    ASSERT_EQ(outcome.kind, Outcome::Kind::failed) << outcome.description().toStdString();
    // A failure before the source is touched has its own wording, "Cannot prepare", and it adds
    // that nothing was moved.
    EXPECT_TRUE(outcome.message.startsWith(QStringLiteral("Cannot prepare ") + destination + QStringLiteral(": ")));
    EXPECT_TRUE(outcome.message.endsWith(QStringLiteral(". Nothing was moved. It stays in ") + source +
                                         QStringLiteral(", and Orvane uses it there.")))
        << outcome.message.toStdString();
    EXPECT_EQ(checksums(destination), destinationTree);
    EXPECT_FALSE(QFileInfo::exists(asideName()));
}

TEST_F(ContainerMigrationTest, AFailedAsideRenameKeepsTheRecordForTheNextRun)
{
    makeTree(source, "earlier");
    makeTree(destination, "already there");
    // Every rename fails, the first one included, so the destination never leaves its place.
    renameHook = [](const QString &, const QString &) { throw platform::HarnessError(QStringLiteral("Permission denied")); };
    const Outcome outcome = run();
    EXPECT_EQ(outcome, Outcome::failed(QStringLiteral("Cannot prepare ") + destination + QStringLiteral(": Permission denied. Nothing was moved. It "
                                                                                                        "stays in ") +
                                       source + QStringLiteral(", and Orvane uses it there.")));
    // The name is in the journal although no folder has it yet. It is written before the rename,
    // so a launch that ends between the two steps still leaves a trace of where the folder went.
    EXPECT_EQ(ContainerMigration::readRecord(source)->movedAside, QStringList{asideName()});
    renameHook = nullptr;
    // One minute later the stamp differs, and the second run has to choose another aside name.
    now = moment.addSecs(60);
    const Outcome second = run();
    ASSERT_EQ(second.kind, Outcome::Kind::migrated);
    // The name from the failed run is kept in front and the new one is added at the end. The last
    // entry is therefore the folder that this run put aside.
    EXPECT_EQ(second.record->movedAside, (QStringList{destination + QStringLiteral("-before-migration-") + ContainerMigration::stamp(moment),
                                                      asideName()}));
}

TEST_F(ContainerMigrationTest, AdoptingPreferencesBacksUpWhatItReplaces)
{
    // Keys that begin with "Orvane." and the window frame are taken over. The stored data folder
    // is left out, since it must not redirect this version, and so is a key that belongs to
    // neither group.
    platform::DefaultsValue::Dictionary earlier{
        {QStringLiteral("Orvane.fontSize"), platform::DefaultsValue(qint64(14))},
        {QStringLiteral("Orvane.wrap"), platform::DefaultsValue(true)},
        {QStringLiteral("Orvane.ratio"), platform::DefaultsValue(1.0)},
        {QStringLiteral("Orvane.DataFolder"), platform::DefaultsValue(QStringLiteral("/nowhere"))},
        {QStringLiteral("NSWindow Frame main"), platform::DefaultsValue(QStringLiteral("0 0 800 600"))},
        {QStringLiteral("Other.key"), platform::DefaultsValue(QStringLiteral("x"))},
    };
    writeFile(locations.preferences(), platform::xmlPropertyList(platform::DefaultsValue(earlier)));
    defaults().set(QStringLiteral("Orvane.fontSize"), qint64(12));
    defaults().set(QStringLiteral("Orvane.wrap"), true);
    defaults().set(QStringLiteral("Orvane.ratio"), qint64(1)); // an integer is not the real 1.0

    const QString backupPath = QFileInfo(destination).path() + QStringLiteral("/Orvane-preferences-before-migration-") +
                               ContainerMigration::stamp(moment) + QStringLiteral(".plist");
    EXPECT_EQ(migration().adoptPreferences(), backupPath);
    // The backup holds only values that were really replaced. wrap is the same on both sides and
    // the window frame had no value before, so neither is in it. ratio is, because the types
    // differ, and it is backed up as an integer.
    const auto backup = platform::parseTypedPropertyList(readAll(backupPath));
    EXPECT_EQ(backup, platform::DefaultsValue(platform::DefaultsValue::Dictionary{
                          {QStringLiteral("Orvane.fontSize"), platform::DefaultsValue(qint64(12))},
                          {QStringLiteral("Orvane.ratio"), platform::DefaultsValue(qint64(1))},
                      }));
    EXPECT_EQ(defaults().integerValue(QStringLiteral("Orvane.fontSize")), 14);
    EXPECT_EQ(defaults().doubleValue(QStringLiteral("Orvane.ratio")), 1.0);
    EXPECT_EQ(defaults().stringValue(QStringLiteral("NSWindow Frame main")), QStringLiteral("0 0 800 600"));
    EXPECT_FALSE(defaults().value(QStringLiteral("Other.key")));
    EXPECT_FALSE(defaults().value(QStringLiteral("Orvane.DataFolder")));
    // The log names every key that was taken over, in sorted order. wrap is among them although
    // its value did not change.
    EXPECT_TRUE(lines.contains(QStringLiteral("Adopted the previous version's preferences: NSWindow Frame main, Orvane.fontSize, Orvane.ratio, "
                                              "Orvane.wrap.")));
}

TEST_F(ContainerMigrationTest, ABackupAlreadyThereKeepsEveryReplacedPreference)
{
    writeFile(locations.preferences(), platform::xmlPropertyList(platform::DefaultsValue(platform::DefaultsValue::Dictionary{
                                           {QStringLiteral("Orvane.fontSize"), platform::DefaultsValue(qint64(14))},
                                           {QStringLiteral("Orvane.theme"), platform::DefaultsValue(QStringLiteral("dark"))},
                                           {QStringLiteral("Orvane.new"), platform::DefaultsValue(QStringLiteral("added"))},
                                       })));
    defaults().set(QStringLiteral("Orvane.fontSize"), qint64(12));
    defaults().set(QStringLiteral("Orvane.theme"), QStringLiteral("light"));
    const QString backupPath = QFileInfo(destination).path() + QStringLiteral("/Orvane-preferences-before-migration-") +
                               ContainerMigration::stamp(moment) + QStringLiteral(".plist");
    writeFile(backupPath, "an earlier backup");

    // The backup's name is taken, so no backup is made and no path returned. The keys it would
    // have covered keep their present values, 12 and "light", while Orvane.new replaces nothing
    // and is taken over all the same.
    EXPECT_EQ(migration().adoptPreferences(), std::nullopt);
    EXPECT_EQ(readAll(backupPath), QByteArray("an earlier backup"));
    EXPECT_EQ(defaults().integerValue(QStringLiteral("Orvane.fontSize")), 12);
    EXPECT_EQ(defaults().stringValue(QStringLiteral("Orvane.theme")), QStringLiteral("light"));
    EXPECT_EQ(defaults().stringValue(QStringLiteral("Orvane.new")), QStringLiteral("added"));
    // Checked fatally, because the next lines read the first element.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Cannot back up the preferences that the previous version's values replace: ")));
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(". They stay as they are.")));
}

TEST_F(ContainerMigrationTest, DefaultFolderMovesWhatIsThereAsideAndForgetsTheStoredFolder)
{
    makeTree(destination, "older");
    defaults().set(QStringLiteral("Orvane.DataFolder"), QStringLiteral("/somewhere"));
    // The choice ends the migration: the folder that was there goes aside, and the journal is
    // written as completed with keptContainer set.
    EXPECT_EQ(migration().useDefaultFolder(), Outcome::alreadyMigrated());
    EXPECT_FALSE(defaults().value(QStringLiteral("Orvane.DataFolder")));
    const auto record = journal();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->keptContainer, true);
    EXPECT_EQ(record->movedAside, QStringList{asideName()});
    EXPECT_TRUE(QFileInfo::exists(asideName() + QStringLiteral("/catalog.json")));
    // The next launch tells once that it started empty and where the older folder is. After that
    // it is an ordinary launch.
    EXPECT_EQ(run(), Outcome::startedEmpty(asideName()));
    EXPECT_EQ(run(), Outcome::alreadyMigrated());
}

namespace {

// A child process that holds an exclusive lock on a folder until told to let go.
struct LockHolder {
    // Stays -1 unless the child really holds the lock, so a test checks it before relying on the
    // lock.
    pid_t pid = -1;
    // The parent's end of the pipe that the child waits on. Nothing is ever written to it: closing
    // it is the signal.
    int release = -1;

    explicit LockHolder(const QString &folder)
    {
        // Encoded before the fork, because the child must not allocate memory.
        const QByteArray path = QFile::encodeName(folder);
        int ready[2], go[2];
        if (::pipe(ready) != 0 || ::pipe(go) != 0) return;
        pid = ::fork();
        if (pid == 0) {
            // Only system calls between fork and exit. The child keeps only its own ends of the pipes, so
            // the parent closing its end is seen.
            ::close(go[1]);
            ::close(ready[0]);
            // The lock belongs to this open folder and lasts until the child exits, so the
            // descriptor is never closed by hand.
            const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            const char status = (fd >= 0 && ::flock(fd, LOCK_EX) == 0) ? 'y' : 'n';
            (void)!::write(ready[1], &status, 1);
            char byte;
            (void)!::read(go[0], &byte, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(go[0]);
        // The parent waits here until the child reports, so the lock is held by the time the
        // constructor returns. If the child ends without a word the read gives nothing, and the
        // status stays 'n'.
        char status = 'n';
        (void)!::read(ready[0], &status, 1);
        ::close(ready[0]);
        release = go[1];
        if (status != 'y') pid = -1;
    }
    ~LockHolder()
    {
        // Closing the pipe ends the child's read, and the child exits and drops the lock. This has
        // to come before the wait, which would otherwise never return.
        if (release >= 0) ::close(release);
        // Waiting for the exit makes sure that the lock is gone when the scope ends, so the next
        // run can take it.
        if (pid > 0) ::waitpid(pid, nullptr, 0);
    }
};

} // namespace

TEST_F(ContainerMigrationTest, AnotherProcessHoldingTheLockDefersAndChangesNothing)
{
    const QString moving = QStringLiteral("Another copy of Orvane is moving your projects and saved runs from the previous version. Choose Try "
                                          "Again when it has finished.");
    makeTree(source, "earlier");
    makeTree(destination, "already there");
    // Covers the whole home and not only the two folders, so a journal or an aside folder left by
    // the deferred run would show.
    const auto before = checksums(home);
    {
        LockHolder holder(source);
        ASSERT_GT(holder.pid, 0);
        EXPECT_EQ(run(), Outcome::deferred(moving));
        EXPECT_EQ(checksums(home), before);
    }

    // The same for an unfinished move whose destination another process holds.
    Scratch fresh;
    fresh.setUp();
    makeTree(fresh.destination, "moved");
    // The data has already moved and the journal is not completed. The folder to lock is now the
    // destination, because there is no source any more.
    ContainerMigration::writeRecord(Record(fresh.source, fresh.destination, moment), fresh.destination);
    const auto moved = checksums(fresh.home);
    {
        LockHolder holder(fresh.destination);
        ASSERT_GT(holder.pid, 0);
        EXPECT_EQ(fresh.migration().resumeMigration(), Outcome::deferred(moving));
        // The step that resumes a move and the full run must both give way, and neither may touch
        // the tree.
        EXPECT_EQ(fresh.run(), Outcome::deferred(moving));
        EXPECT_EQ(checksums(fresh.home), moved);
    }
    // The holder is gone, so the same launch now finishes the move.
    EXPECT_EQ(fresh.run().kind, Outcome::Kind::migrated);
}

TEST_F(ContainerMigrationTest, AKilledLaunchLosesNothing)
{
    // The helper is a process of its own and cannot see the fixed clock, so it gets the time as a
    // number. Its aside name then matches the one computed here.
    const qint64 epoch = moment.toSecsSinceEpoch();
    // Starts the helper on the folders of a scratch and returns whether it ended normally with
    // code 0, along with what it printed. A killed launch gives false.
    auto helper = [&](const Scratch &t, const QString &when, int k) {
        QProcess process;
        process.start(QStringLiteral(MIGRATION_KILL_HELPER_PATH),
                      {t.locations.container, t.destination, t.defaultsFile, when, QString::number(k), QString::number(epoch)});
        EXPECT_TRUE(process.waitForFinished(60'000));
        return std::make_pair(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
                              QString::fromUtf8(process.readAllStandardOutput()));
    };

    for (const QString &when : {QStringLiteral("before"), QStringLiteral("after")}) {
        // The number of steps is not written down here. k grows until the helper gets through
        // without being killed, which means it has passed the last step.
        for (int k = 1;; ++k) {
            SCOPED_TRACE((when + QLatin1Char(' ') + QString::number(k)).toStdString());
            Scratch t;
            t.setUp();
            makeTree(t.source, "earlier");
            makeTree(t.destination, "already there");
            // The two font sizes, 14 before and 12 now, give the launch a preference to replace
            // and back up, so those steps can be interrupted as well.
            writeFile(t.locations.preferences(), platform::xmlPropertyList(platform::DefaultsValue(platform::DefaultsValue::Dictionary{
                                                     {QStringLiteral("Orvane.fontSize"), platform::DefaultsValue(qint64(14))}})));
            platform::UserDefaults(t.defaultsFile).set(QStringLiteral("Orvane.fontSize"), qint64(12));
            const auto sourceTree = checksums(t.source);
            const auto destinationTree = checksums(t.destination);
            const QString aside = t.asideName();
            auto withoutJournal = [](std::map<QString, QByteArray> tree) {
                tree.erase(QStringLiteral(".orvane-container-migration.json"));
                return tree;
            };

            const auto [finished, output] = helper(t, when, k);
            // The run that was not interrupted must have migrated the data, and it ends the loop
            // for this kind of kill.
            if (finished) {
                EXPECT_TRUE(output.startsWith(QStringLiteral("migrated("))) << output.toStdString();
                break;
            }

            // Whole in exactly one place, and the journal names where the earlier destination went.
            const bool sourceAtSource = ContainerMigration::itemState(t.source).kind == ContainerMigration::ItemState::Kind::directory;
            const bool sourceAtDestination = !sourceAtSource;
            if (sourceAtSource) {
                EXPECT_EQ(withoutJournal(checksums(t.source)), sourceTree);
                const bool earlierAside = QFileInfo::exists(aside);
                // The earlier destination is in one of two places, depending on whether the kill
                // came before or after its rename. In both it must be complete.
                EXPECT_EQ(checksums(earlierAside ? aside : t.destination), destinationTree);
                if (earlierAside) {
                    EXPECT_FALSE(QFileInfo::exists(t.destination));
                    // The source has not moved yet, so the journal lies there. It must already
                    // name the aside folder, or the next launch could not tell where the earlier
                    // data went.
                    const auto record = ContainerMigration::readRecord(t.source);
                    ASSERT_TRUE(record);
                    EXPECT_EQ(record->movedAside.last(), aside);
                }
            }
            if (sourceAtDestination) {
                EXPECT_EQ(withoutJournal(checksums(t.destination)), sourceTree);
                EXPECT_EQ(checksums(aside), destinationTree);
                // The journal came along with the source, and now the destination is the place to
                // look for it.
                const auto record = ContainerMigration::readRecord(t.destination);
                ASSERT_TRUE(record);
                EXPECT_EQ(record->movedAside, QStringList{aside});
            }

            // A second launch on the same folders, this time not interrupted, has to finish
            // whatever the first left undone.
            const auto [completed, again] = helper(t, QStringLiteral("never"), 0);
            ASSERT_TRUE(completed);
            // Both answers are right: if the kill came only after the journal was completed,
            // nothing was left to migrate.
            EXPECT_TRUE(again.startsWith(QStringLiteral("migrated(")) || again.startsWith(QStringLiteral("alreadyMigrated")))
                << again.toStdString();
            EXPECT_EQ(withoutJournal(checksums(t.destination)), sourceTree);
            EXPECT_EQ(checksums(aside), destinationTree);
            const auto record = ContainerMigration::readRecord(t.destination);
            ASSERT_TRUE(record);
            EXPECT_TRUE(record->completedAt.has_value());
            // Only the last entry is compared, since the interrupted launch may already have
            // entered a name before it.
            EXPECT_EQ(record->movedAside.last(), aside);
            EXPECT_EQ(QFileInfo(t.source).symLinkTarget(), t.destination);
            // Ends the loop with a failure if the helper never finishes cleanly, where it would
            // otherwise go on without end.
            ASSERT_LT(k, 200) << "the run never completed";
        }
    }
}

TEST(StoredPath, MapsOnlyIntoTheDestination)
{
    QTemporaryDir temp;
    const QString base = QDir(temp.path()).canonicalPath();
    const QString destination = base + QStringLiteral("/Orvane");
    writeFile(destination + QStringLiteral("/builds/app"), "x");
    writeFile(base + QStringLiteral("/secret"), "x");
    // The old data folder in another user's home. The mapping goes by the container part of the
    // path, not by the home folder of this machine.
    const QString old = QStringLiteral("/Users/u/Library/Containers/com.zembra.Orvane/Data/Library/Application Support/Orvane/");
    // The path is outside the old data folder, so it comes back unchanged, although the file
    // exists and lies next to the destination.
    EXPECT_EQ(StoredPath::resolve(base + QStringLiteral("/secret"), destination), base + QStringLiteral("/secret"));
    EXPECT_EQ(StoredPath::resolve(old + QStringLiteral("builds/app"), destination), destination + QStringLiteral("/builds/app"));
    // No such item exists at the destination, so the old path is returned as it was stored and not
    // a new one that leads nowhere.
    EXPECT_EQ(StoredPath::resolve(old + QStringLiteral("builds/missing"), destination), old + QStringLiteral("builds/missing"));
    // A remainder that climbs out of the data root is not followed, even to an existing item.
    EXPECT_EQ(StoredPath::resolve(old + QStringLiteral("../secret"), destination), old + QStringLiteral("../secret"));
    // A remainder that names the data folder itself and no item in it is not mapped, even though
    // the destination exists.
    EXPECT_EQ(StoredPath::resolve(old + QStringLiteral("."), destination), old + QStringLiteral("."));
}

TEST(ContainerMigrationRename, NeverReplacesAndNamesAMoveAcrossVolumes)
{
    QTemporaryDir temp;
    const QString base = QDir(temp.path()).canonicalPath();
    platform::createDirectories(base + QStringLiteral("/a"));
    platform::createDirectories(base + QStringLiteral("/b"));
    // Returns the text of the error, or an empty string if the rename went through, so a rename
    // that wrongly succeeds fails the comparison.
    auto failure = [](const QString &from, const QString &to) {
        try {
            ContainerMigration::System::defaultRename(from, to);
        } catch (const platform::HarnessError &error) {
            return error.description();
        }
        return QString();
    };
    // Both folders are empty, the case in which a plain POSIX rename would silently replace the
    // target. The error shows that this one does not.
    EXPECT_EQ(failure(base + QStringLiteral("/a"), base + QStringLiteral("/b")), QStringLiteral("File exists"));
    EXPECT_TRUE(QFileInfo(base + QStringLiteral("/a")).isDir());

    // /dev/shm is a memory file system of its own wherever it exists.
    QTemporaryDir memory(QStringLiteral("/dev/shm/orvane-test-XXXXXX"));
    // The checks above have already run by now. Without a second file system only the last one is
    // skipped.
    if (!memory.isValid()) GTEST_SKIP() << "no second volume";
    EXPECT_EQ(failure(base + QStringLiteral("/a"), memory.path() + QStringLiteral("/a")), QStringLiteral("The folders are on different volumes"));
}
