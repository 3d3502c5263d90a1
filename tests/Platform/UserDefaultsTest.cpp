/*
 * Checks the settings store through its public calls and through the JSON file it leaves on disk.
 * Most tests share a fixture with its own temporary folder: they write through one suite, then
 * read back through another suite, or parse the file directly to see its tagged form. Competing
 * writers are real helper processes, held at a pipe until the test lets them go. The log hook, the
 * problem observer and XDG_CONFIG_HOME belong to the whole process, so a test that changes one
 * puts it back or clears it before it ends.
 */
#include "Platform/UserDefaults.h"

#include "Platform/PlatformLog.h"
#include "QtPrinters.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using platform::DefaultsValue;
using platform::UserDefaults;
using Kind = DefaultsValue::Kind;

// Handed to posix_spawn so that a helper runs in this process's environment.
extern char **environ;

namespace platform {
// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of
// DefaultsValue. The kind goes first because two values of different kinds can print alike, as
// integer 1 and double 1.0 both print "1".
inline void PrintTo(const DefaultsValue &value, std::ostream *out)
{
    *out << "kind " << int(value.kind()) << ": ";
    std::visit(
        [out](const auto &v) {
            using T = std::decay_t<decltype(v)>;
            // These three go to the printers in the global namespace. The leading :: is needed, as
            // the PrintTo of this namespace would hide them from ordinary lookup. What remains
            // after the numbers and bool are the containers, of which only the size is shown.
            if constexpr (std::is_same_v<T, QString> || std::is_same_v<T, QByteArray> || std::is_same_v<T, QDateTime>) {
                ::PrintTo(v, out);
            } else if constexpr (std::is_arithmetic_v<T>) {
                *out << v;
            } else {
                *out << v.size() << " elements";
            }
        },
        value.storage());
}
} // namespace platform

namespace {

// A defaults-helper process setting PREFIX0 … PREFIX<count-1> in the file; it begins once `input` is closed.
struct Child {
    // Negative until a spawn fills it in. A wait on -1 would take any child of this process, so
    // the two-process test asserts that both ids are positive first.
    pid_t pid = -1;
    // The write end of the helper's standard input. The caller owns it and must close it before
    // waiting, or the helper never begins and the wait never ends.
    int input = -1;
};

// Returns with the helper spawned but held: its standard input is a pipe whose write end stays
// open here, in Child::input.
Child startHelper(const QString &file, const char *prefix, int count)
{
    int pipeEnds[2];
    // Close-on-exec keeps a later helper from inheriting this one's write end. With such a copy
    // open elsewhere, closing `input` here would not end the first helper's input.
    EXPECT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicate on descriptor 0 does not carry the close-on-exec flag, so it is the one pipe
    // end that the helper keeps.
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], 0);
    // The path and the number are named locals because argv only points into them, and they must
    // live until posix_spawn returns.
    const QByteArray path = QFile::encodeName(file);
    const std::string number = std::to_string(count);
    char *argv[] = {const_cast<char *>(DEFAULTS_HELPER_PATH), const_cast<char *>(path.constData()), const_cast<char *>(prefix),
                    const_cast<char *>(number.c_str()), nullptr};
    Child child;
    EXPECT_EQ(posix_spawn(&child.pid, DEFAULTS_HELPER_PATH, &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[0]);
    child.input = pipeEnds[1];
    return child;
}

// Blocks until the helper ends and reaps it, so it is called once for each child. A helper killed
// by a signal gives -1, which equals no exit code a test expects.
int exitStatus(const Child &child)
{
    int status = 0;
    EXPECT_EQ(::waitpid(child.pid, &status, 0), child.pid);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class UserDefaultsTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test works in a folder that
    // could not be made.
    void SetUp() override { ASSERT_TRUE(m_folder.isValid()); }

    // In a folder that does not exist yet, as on a first launch.
    QString file() const { return m_folder.filePath(QStringLiteral("config/Orvane/defaults.json")); }

    // Parses the file anew at each call, so a test sees what is on disk and not what a suite
    // remembers. A file that cannot be opened gives JSON null; text that does not parse throws and
    // fails the test.
    nlohmann::json stored() const
    {
        QFile data(file());
        if (!data.open(QIODevice::ReadOnly)) return nullptr;
        return nlohmann::json::parse(data.readAll().toStdString());
    }

    // The mask drops the file type and keeps the permission bits with setuid, setgid and sticky. A
    // failed stat gives mode_t(-1), which no masked mode can equal.
    static mode_t modeOf(const QString &path)
    {
        struct stat info {};
        if (::stat(QFile::encodeName(path).constData(), &info) != 0) return mode_t(-1);
        return info.st_mode & 07777;
    }

    // Made anew for each test and deleted with its contents, so the paths of one test never meet
    // those of another.
    QTemporaryDir m_folder;
};

// One value in three views: what is set, the kind it must come back as, and the exact JSON
// expected under its key.
struct KindCase {
    const char *key;
    DefaultsValue value;
    Kind kind;
    nlohmann::json stored; // the tagged form in the file
};

TEST_F(UserDefaultsTest, EveryKindSurvivesAReopenAsItself)
{
    const QDateTime moment = QDateTime(QDate(2025, 3, 4), QTime(5, 6, 7, 123), Qt::UTC);
    // The length is given because the first byte is zero: without it, the constructor would stop
    // there and make an empty array.
    const QByteArray bytes("\x00\xff\x10 text", 8);
    const std::vector<KindCase> cases = {
        {"text", QStringLiteral("Grüße / \"quoted\""), Kind::string, {{"string", "Grüße / \"quoted\""}}},
        {"count", qint64(1), Kind::integer, {{"integer", 1}}},
        {"large", std::numeric_limits<qint64>::min(), Kind::integer, {{"integer", std::numeric_limits<std::int64_t>::min()}}},
        {"width", 1.0, Kind::real, {{"double", 1.0}}},
        {"ratio", 0.1, Kind::real, {{"double", 0.1}}},
        {"flag", false, Kind::boolean, {{"bool", false}}},
        {"bytes", bytes, Kind::data, {{"data", "AP8QIHRleHQ="}}},
        {"until", moment, Kind::date, {{"date", "2025-03-04T05:06:07.123Z"}}},
        {"list",
         DefaultsValue::Array{QStringLiteral("a"), 2.0, DefaultsValue::Array{}, moment},
         Kind::array,
         {{"array", {{{"string", "a"}}, {{"double", 2.0}}, {{"array", nlohmann::json::array()}}, {{"date", "2025-03-04T05:06:07.123Z"}}}}}},
        {"table",
         DefaultsValue::Dictionary{{QStringLiteral("b"), bytes}, {QStringLiteral("n"), 3}, {QStringLiteral("empty"), DefaultsValue::Dictionary{}}},
         Kind::dictionary,
         {{"dictionary", {{"b", {{"data", "AP8QIHRleHQ="}}}, {"n", {{"integer", 3}}}, {"empty", {{"dictionary", nlohmann::json::object()}}}}}}},
    };
    {
        const UserDefaults defaults(file());
        for (const KindCase &c : cases) ASSERT_TRUE(defaults.set(QString::fromUtf8(c.key), c.value)) << c.key;
    }
    // A second suite on the same path, so the values have to come from the file and not from the
    // object that set them.
    const UserDefaults reopened(file());
    const nlohmann::json onDisk = stored();
    for (const KindCase &c : cases) {
        const auto value = reopened.value(QString::fromUtf8(c.key));
        ASSERT_TRUE(value.has_value()) << c.key;
        EXPECT_EQ(value->kind(), c.kind) << c.key;
        EXPECT_EQ(*value, c.value) << c.key;
        // nlohmann compares numbers across types, so 1 would equal 1.0 here. The tag beside the
        // number, "integer" or "double", and the kind check above are what tell them apart.
        EXPECT_EQ(onDisk[c.key], c.stored) << c.key;
    }
    EXPECT_EQ(reopened.doubleValue(QStringLiteral("width")), 1.0);
    EXPECT_EQ(reopened.integerValue(QStringLiteral("width")), std::nullopt) << "a double never reads as an integer";
    EXPECT_EQ(reopened.doubleValue(QStringLiteral("count")), std::nullopt) << "an integer never reads as a double";
    EXPECT_EQ(reopened.dataValue(QStringLiteral("bytes")), bytes);
    EXPECT_EQ(reopened.stringValue(QStringLiteral("bytes")), std::nullopt);
    EXPECT_EQ(reopened.dateValue(QStringLiteral("until")), moment);
    EXPECT_EQ(reopened.boolValue(QStringLiteral("flag")), false);
    EXPECT_EQ(reopened.stringValue(QStringLiteral("text")), QStringLiteral("Grüße / \"quoted\""));
    EXPECT_EQ(reopened.arrayValue(QStringLiteral("list"))->size(), 4u);
    EXPECT_EQ(reopened.dictionaryValue(QStringLiteral("table"))->at(QStringLiteral("n")), DefaultsValue(3));
}

// Keys that differ only in case are two entries, and a slash or a space in a key has no special
// meaning.
TEST_F(UserDefaultsTest, KeysAreKeptExactlyAsGivenAndRemovedAlone)
{
    const UserDefaults defaults(file());
    EXPECT_EQ(defaults.value(QStringLiteral("Orvane.projectRailWidth")), std::nullopt) << "no file yet";
    ASSERT_TRUE(defaults.set(QStringLiteral("Orvane.projectRailWidth"), 240.5));
    ASSERT_TRUE(defaults.set(QStringLiteral("orvane.projectrailwidth"), 1));
    ASSERT_TRUE(defaults.set(QStringLiteral("a/b c"), true));
    EXPECT_EQ(stored(), (nlohmann::json{{"Orvane.projectRailWidth", {{"double", 240.5}}},
                                        {"orvane.projectrailwidth", {{"integer", 1}}},
                                        {"a/b c", {{"bool", true}}}}));

    ASSERT_TRUE(defaults.set(QStringLiteral("Orvane.projectRailWidth"), QStringLiteral("wide")));
    EXPECT_EQ(defaults.stringValue(QStringLiteral("Orvane.projectRailWidth")), QStringLiteral("wide")) << "a key may change kind";
    ASSERT_TRUE(defaults.remove(QStringLiteral("orvane.projectrailwidth")));
    // Removing a key that was never set counts as success. Of the three keys set above only one is
    // really removed, which leaves the two counted at the end.
    ASSERT_TRUE(defaults.remove(QStringLiteral("never set")));
    EXPECT_EQ(defaults.value(QStringLiteral("orvane.projectrailwidth")), std::nullopt);
    EXPECT_EQ(defaults.boolValue(QStringLiteral("a/b c")), true);
    EXPECT_EQ(stored().size(), 2u);
}

// The same key is asked for in both domains, so the domain name alone decides the answer: the
// application's own reads this file, the other one reads as absent.
TEST_F(UserDefaultsTest, AnotherApplicationsDomainReadsAsAbsent)
{
    const UserDefaults defaults(file());
    ASSERT_TRUE(defaults.set(QStringLiteral("IDECustomDerivedDataLocation"), QStringLiteral("/tmp/dd")));
    EXPECT_EQ(defaults.domainValue(QStringLiteral("com.apple.dt.Xcode"), QStringLiteral("IDECustomDerivedDataLocation")), std::nullopt);
    EXPECT_EQ(defaults.domainValue(QStringLiteral("com.zembra.Orvane"), QStringLiteral("IDECustomDerivedDataLocation")),
              DefaultsValue(QStringLiteral("/tmp/dd")));
}

// Both suites are open before either writes. The third write is the telling one: had `first`
// written back only what it knew itself, "a" and "c", the "b" of `second` would be gone.
TEST_F(UserDefaultsTest, AWriteKeepsWhatAnotherWriterStoredMeanwhile)
{
    const UserDefaults first(file());
    const UserDefaults second(file());
    ASSERT_TRUE(first.set(QStringLiteral("a"), 1));
    ASSERT_TRUE(second.set(QStringLiteral("b"), 2));
    ASSERT_TRUE(first.set(QStringLiteral("c"), 3));
    EXPECT_EQ(second.integerValue(QStringLiteral("a")), 1);
    EXPECT_EQ(first.integerValue(QStringLiteral("b")), 2);
    EXPECT_EQ(second.integerValue(QStringLiteral("c")), 3);
}

// Two programs set 50 keys each at the same time; neither loses the other's.
TEST_F(UserDefaultsTest, TwoProcessesSettingDifferentKeysKeepBoth)
{
    constexpr int count = 50;
    auto start = [&](const char *prefix) { return startHelper(file(), prefix, count); };
    // Both helpers are spawned before either pipe is closed, so that their writes overlap instead
    // of running one after the other.
    Child left = start("left.");
    Child right = start("right.");
    ASSERT_GT(left.pid, 0);
    ASSERT_GT(right.pid, 0);
    ::close(left.input); // both begin now
    ::close(right.input);
    // Both exits are awaited before the file is read, since a helper still running could have keys
    // left to write.
    for (const Child &child : {left, right}) EXPECT_EQ(exitStatus(child), 0);

    const UserDefaults defaults(file());
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(defaults.integerValue(QStringLiteral("left.") + QString::number(i)), i);
        EXPECT_EQ(defaults.integerValue(QStringLiteral("right.") + QString::number(i)), i);
    }
    // 50 keys from each side make 100, and nothing else may be left among the entries.
    EXPECT_EQ(stored().size(), std::size_t(2 * count));
}

TEST_F(UserDefaultsTest, ANewFileIsTheUsersAloneAndAnExistingOneKeepsItsMode)
{
    const UserDefaults defaults(file());
    ASSERT_TRUE(defaults.set(QStringLiteral("a"), 1));
    EXPECT_EQ(modeOf(file()), mode_t(0600));
    ASSERT_EQ(::chmod(QFile::encodeName(file()).constData(), 0640), 0);
    ASSERT_TRUE(defaults.set(QStringLiteral("b"), 2));
    // The second write must carry the 0640 over: one that put a fresh file with the default 0600
    // in place of the old one would fail here.
    EXPECT_EQ(modeOf(file()), mode_t(0640));
}

// NaN and infinity have no form in JSON, and an invalid date has no text. Each is refused before
// the file changes, even when it sits inside an array.
TEST_F(UserDefaultsTest, WhatCannotBeStoredChangesNothing)
{
    const UserDefaults defaults(file());
    ASSERT_TRUE(defaults.set(QStringLiteral("kept"), 1));
    const nlohmann::json before = stored();
    EXPECT_FALSE(defaults.set(QStringLiteral("nan"), std::nan("")));
    EXPECT_FALSE(defaults.set(QStringLiteral("infinite"), DefaultsValue::Array{std::numeric_limits<double>::infinity()}));
    EXPECT_FALSE(defaults.set(QStringLiteral("date"), QDateTime()));
    EXPECT_EQ(stored(), before);
}

// A file the user's settings are in, which this version cannot read or parse, is never written over:
// a change holds in this process, for every suite on that file, and is reported once.
TEST_F(UserDefaultsTest, AFileThatCannotBeReadIsNeverReplacedAndAChangeHoldsForTheSession)
{
    // Shared by the log hook and the observer, each of which holds a reference, so it lives as
    // long as either is installed. The mutex covers both lists, whichever thread a report comes
    // from.
    struct Reports {
        std::mutex lock;
        QStringList logged;
        QStringList observed;
    };
    auto reports = std::make_shared<Reports>();
    // The hook that was installed before is kept, to be put back at the end of the test.
    const platform::LogHook previousHook = platform::setLogHook(
        [reports](platform::LogSeverity, const QString &category, const QString &message, const std::exception_ptr &, const std::source_location &) {
            std::lock_guard lock(reports->lock);
            reports->logged.push_back(category + QStringLiteral(": ") + message);
        });
    UserDefaults::setProblemObserver([reports](const QString &problem) {
        std::lock_guard lock(reports->lock);
        reports->observed.push_back(problem);
    });

    // What a crash in another program's write, or an editor, leaves behind.
    const QByteArray written = "{\n    \"Orvane.projectRailWidth\": {\n        \"double\": 240\n    },\n    \"Orvane.supportName\": {\n        \"string\": \"Ada\"\n    }\n}\n";
    struct Case {
        const char *what;
        QByteArray bytes; // empty with `folder`
        bool folder;
        const char *reason;
    };
    // The whole text is 124 bytes, so the cut at 62 falls just after the width's entry: that entry
    // is intact, yet the file as a whole counts as damaged. The third case is valid JSON, but an
    // array at the top is no settings file either.
    const Case cases[] = {
        {"truncated", written.left(written.size() / 2), false, "is damaged."},
        {"empty", QByteArray(), false, "is damaged."},
        {"not an object", "[{\"double\": 240}]", false, "is damaged."},
        {"a folder", QByteArray(), true, "cannot be read: Is a directory."},
    };
    const QString width = QStringLiteral("Orvane.projectRailWidth");
    const QString name = QStringLiteral("Orvane.supportName");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has a path of its own, such as "not-an-object/defaults.json", so that
        // filtering the reports by path finds those of this case alone.
        const QString path = m_folder.filePath(QString::fromLatin1(c.what).replace(QLatin1Char(' '), QLatin1Char('-')) + QStringLiteral("/defaults.json"));
        // For the folder case defaults.json itself is made a directory; for the others only its
        // parent is made and the file is written below.
        ASSERT_TRUE(QDir().mkpath(c.folder ? path : QFileInfo(path).path()));
        if (!c.folder) {
            QFile data(path);
            ASSERT_TRUE(data.open(QIODevice::WriteOnly));
            ASSERT_EQ(data.write(c.bytes), c.bytes.size());
        }
        const mode_t mode = modeOf(path);
        // Run after each group of refused changes. For the folder case the listing includes hidden
        // entries, so a temporary or lock file left inside would show too.
        const auto unchanged = [&] {
            EXPECT_EQ(modeOf(path), mode);
            if (c.folder) {
                EXPECT_TRUE(QFileInfo(path).isDir());
                EXPECT_EQ(QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
                return;
            }
            QFile data(path);
            EXPECT_TRUE(data.open(QIODevice::ReadOnly));
            EXPECT_EQ(data.readAll(), c.bytes) << "the file is byte for byte what it was";
        };

        const UserDefaults defaults(path);
        // Absent even in the truncated case, where the bytes still hold the whole entry: nothing
        // is salvaged from a damaged file.
        EXPECT_EQ(defaults.value(width), std::nullopt);
        EXPECT_FALSE(defaults.set(width, 300.0)) << "not written";
        unchanged();
        EXPECT_EQ(defaults.doubleValue(width), 300.0) << "the new value holds";
        // The "/./" spells the same path differently, and the suite is a new object. Changes held
        // for the session therefore belong to the file, not to one object or one spelling of its
        // path.
        EXPECT_EQ(UserDefaults(QFileInfo(path).path() + QStringLiteral("/./defaults.json")).doubleValue(width), 300.0)
            << "for every suite on the file";
        EXPECT_FALSE(defaults.set(name, QStringLiteral("Grace")));
        // False because nothing reaches the file, yet the removal holds in this process, and the
        // name set just before it stays.
        EXPECT_FALSE(defaults.remove(width));
        EXPECT_EQ(defaults.value(width), std::nullopt);
        EXPECT_EQ(defaults.stringValue(name), QStringLiteral("Grace"));
        unchanged();

        // Another process keeps its hands off it as well.
        const Child helper = startHelper(path, "other.", 2);
        ::close(helper.input);
        // The wait comes before the next look at the file, so the helper has finished whatever it
        // would do to it.
        EXPECT_EQ(exitStatus(helper), 1);
        unchanged();

        const QString report = QStringLiteral("The settings file “") + path + QStringLiteral("” ") + QLatin1String(c.reason)
            + QStringLiteral(" Changed settings last until you quit, and the file is left as it is.");
        // Held to the end of this round and released before the next case causes a report. A call
        // that reports while it is held would deadlock, as the hooks take the same mutex.
        std::lock_guard lock(reports->lock);
        // Three changes were refused in this process, two sets and one removal, and they made a
        // single report between them.
        EXPECT_EQ(reports->logged.filter(path), QStringList{QStringLiteral("defaults: ") + report}) << "logged once";
        EXPECT_EQ(reports->observed.filter(path), QStringList{report}) << "reported once";
    }
    UserDefaults::setProblemObserver({});
    platform::setLogHook(previousHook);
}

// A report made while nobody observes waits for the next observer.
TEST_F(UserDefaultsTest, AProblemMetBeforeAnyObserverReachesTheFirstOne)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file()).path()));
    {
        // The inner scope closes the file, which flushes the lone brace to disk before the suite
        // reads it.
        QFile data(file());
        ASSERT_TRUE(data.open(QIODevice::WriteOnly));
        data.write("{");
    }
    // An empty function means that nobody observes, whatever an earlier test left installed.
    UserDefaults::setProblemObserver({});
    EXPECT_FALSE(UserDefaults(file()).set(QStringLiteral("a"), 1));
    QStringList observed;
    UserDefaults::setProblemObserver([&observed](const QString &problem) { observed.push_back(problem); });
    // The waiting report is handed over by the time setProblemObserver returns, so no event loop
    // has to run first.
    EXPECT_EQ(observed.filter(file()).size(), 1);
    // A new suite object on the same file is refused again but adds no second report: what has
    // been reported is remembered per file.
    EXPECT_FALSE(UserDefaults(file()).set(QStringLiteral("b"), 2));
    EXPECT_EQ(observed.filter(file()).size(), 1);
    // The observer refers to the local list, so it has to be gone before the list is.
    UserDefaults::setProblemObserver({});
}

// The file as a whole is a valid JSON object, so unlike a damaged file it can still be written to;
// only its single entries are unreadable.
TEST_F(UserDefaultsTest, MalformedEntriesReadAsAbsentAndAreKept)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file()).absolutePath()));
    auto write = [&](const QByteArray &bytes) {
        QFile data(file());
        ASSERT_TRUE(data.open(QIODevice::WriteOnly | QIODevice::Truncate));
        data.write(bytes);
    };
    const UserDefaults defaults(file());
    // In order: a bare value without a tag, two tags at once, text that is no date, text that is
    // no base64, an unknown tag, and a fraction under "integer".
    write(R"({"plain": 3, "twoTags": {"integer": 1, "double": 1}, "badDate": {"date": "yesterday"},
              "badData": {"data": "%%"}, "unknown": {"colour": "red"}, "wrongType": {"integer": 1.5}})");
    for (const char *key : {"plain", "twoTags", "badDate", "badData", "unknown", "wrongType"})
        EXPECT_EQ(defaults.value(QString::fromUtf8(key)), std::nullopt) << key;
    ASSERT_TRUE(defaults.set(QStringLiteral("b"), 2));
    // The six entries above and the new "b" make seven.
    EXPECT_EQ(stored().size(), 7u) << "entries this version cannot read stay in the file";
}

TEST_F(UserDefaultsTest, AnInMemorySuiteIsSharedByItsCopiesAndNeverTouchesDisk)
{
    const QString home = m_folder.filePath(QStringLiteral("home"));
    // qgetenv gives an empty array both for an unset variable and for one set to nothing, so
    // whether it was set is noted separately for the way back.
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    const bool wasSet = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    // Points the standard location at a folder that does not exist, so any write that went there
    // by mistake would create it and be seen below.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home));
    const UserDefaults suite = UserDefaults::inMemory();
    const UserDefaults copy = suite;
    const UserDefaults other = UserDefaults::inMemory();

    EXPECT_TRUE(suite.set(QStringLiteral("until"), 1.5));
    EXPECT_EQ(copy.doubleValue(QStringLiteral("until")), 1.5);
    EXPECT_EQ(copy.integerValue(QStringLiteral("until")), std::nullopt) << "kinds are kept";
    EXPECT_EQ(other.value(QStringLiteral("until")), std::nullopt) << "each suite is its own";
    EXPECT_FALSE(suite.set(QStringLiteral("nan"), std::nan("")));
    EXPECT_EQ(suite.value(QStringLiteral("nan")), std::nullopt);
    // Removed through the copy and gone from the original: the two share one store, in both
    // directions.
    EXPECT_TRUE(copy.remove(QStringLiteral("until")));
    EXPECT_EQ(suite.value(QStringLiteral("until")), std::nullopt);

    EXPECT_TRUE(suite.filePath().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(home)) << "nothing reaches the standard location";
    EXPECT_EQ(UserDefaults::standard().value(QStringLiteral("until")), std::nullopt);
    if (wasSet) {
        qputenv("XDG_CONFIG_HOME", saved);
    } else {
        qunsetenv("XDG_CONFIG_HOME");
    }
}

TEST(UserDefaultsLocation, FollowsXdgConfigHome)
{
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    const bool wasSet = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    // The trailing slash must not be doubled in the result. Only paths are asked for here, so
    // nothing is created under /srv.
    qputenv("XDG_CONFIG_HOME", "/srv/config/");
    EXPECT_EQ(UserDefaults::standardLocation(), QStringLiteral("/srv/config/Orvane/defaults.json"));
    EXPECT_EQ(UserDefaults::standard().filePath(), QStringLiteral("/srv/config/Orvane/defaults.json"));
    // The XDG specification has relative paths ignored, so this falls back to ~/.config just as an
    // unset variable does.
    qputenv("XDG_CONFIG_HOME", "relative/config");
    EXPECT_EQ(UserDefaults::standardLocation(), QDir::homePath() + QStringLiteral("/.config/Orvane/defaults.json"));
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(UserDefaults::standardLocation(), QDir::homePath() + QStringLiteral("/.config/Orvane/defaults.json"));
    // The variable is unset at this point, so only a value that was there before needs putting
    // back.
    if (wasSet) qputenv("XDG_CONFIG_HOME", saved);
}

} // namespace
