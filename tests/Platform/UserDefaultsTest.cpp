#include "Platform/UserDefaults.h"

#include "QtPrinters.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <fcntl.h>
#include <limits>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using platform::DefaultsValue;
using platform::UserDefaults;
using Kind = DefaultsValue::Kind;

extern char **environ;

namespace platform {
inline void PrintTo(const DefaultsValue &value, std::ostream *out)
{
    *out << "kind " << int(value.kind()) << ": ";
    std::visit(
        [out](const auto &v) {
            using T = std::decay_t<decltype(v)>;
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

class UserDefaultsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_folder.isValid()); }

    // In a folder that does not exist yet, as on a first launch.
    QString file() const { return m_folder.filePath(QStringLiteral("config/Orvane/defaults.json")); }

    nlohmann::json stored() const
    {
        QFile data(file());
        if (!data.open(QIODevice::ReadOnly)) return nullptr;
        return nlohmann::json::parse(data.readAll().toStdString());
    }

    static mode_t modeOf(const QString &path)
    {
        struct stat info {};
        if (::stat(QFile::encodeName(path).constData(), &info) != 0) return mode_t(-1);
        return info.st_mode & 07777;
    }

    QTemporaryDir m_folder;
};

struct KindCase {
    const char *key;
    DefaultsValue value;
    Kind kind;
    nlohmann::json stored; // the tagged form in the file
};

TEST_F(UserDefaultsTest, EveryKindSurvivesAReopenAsItself)
{
    const QDateTime moment = QDateTime(QDate(2025, 3, 4), QTime(5, 6, 7, 123), Qt::UTC);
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
    const UserDefaults reopened(file());
    const nlohmann::json onDisk = stored();
    for (const KindCase &c : cases) {
        const auto value = reopened.value(QString::fromUtf8(c.key));
        ASSERT_TRUE(value.has_value()) << c.key;
        EXPECT_EQ(value->kind(), c.kind) << c.key;
        EXPECT_EQ(*value, c.value) << c.key;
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
    ASSERT_TRUE(defaults.remove(QStringLiteral("never set")));
    EXPECT_EQ(defaults.value(QStringLiteral("orvane.projectrailwidth")), std::nullopt);
    EXPECT_EQ(defaults.boolValue(QStringLiteral("a/b c")), true);
    EXPECT_EQ(stored().size(), 2u);
}

TEST_F(UserDefaultsTest, AnotherApplicationsDomainReadsAsAbsent)
{
    const UserDefaults defaults(file());
    ASSERT_TRUE(defaults.set(QStringLiteral("IDECustomDerivedDataLocation"), QStringLiteral("/tmp/dd")));
    EXPECT_EQ(defaults.domainValue(QStringLiteral("com.apple.dt.Xcode"), QStringLiteral("IDECustomDerivedDataLocation")), std::nullopt);
    EXPECT_EQ(defaults.domainValue(QStringLiteral("com.zembra.Orvane"), QStringLiteral("IDECustomDerivedDataLocation")),
              DefaultsValue(QStringLiteral("/tmp/dd")));
}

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
    struct Child {
        pid_t pid = -1;
        int input = -1;
    };
    auto start = [&](const char *prefix) {
        int pipeEnds[2];
        EXPECT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], 0);
        const QByteArray path = QFile::encodeName(file());
        const std::string number = std::to_string(count);
        char *argv[] = {const_cast<char *>(DEFAULTS_HELPER_PATH), const_cast<char *>(path.constData()), const_cast<char *>(prefix),
                        const_cast<char *>(number.c_str()), nullptr};
        Child child;
        EXPECT_EQ(posix_spawn(&child.pid, DEFAULTS_HELPER_PATH, &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeEnds[0]);
        child.input = pipeEnds[1];
        return child;
    };
    Child left = start("left.");
    Child right = start("right.");
    ASSERT_GT(left.pid, 0);
    ASSERT_GT(right.pid, 0);
    ::close(left.input); // both begin now
    ::close(right.input);
    for (const Child &child : {left, right}) {
        int status = 0;
        ASSERT_EQ(::waitpid(child.pid, &status, 0), child.pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }

    const UserDefaults defaults(file());
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(defaults.integerValue(QStringLiteral("left.") + QString::number(i)), i);
        EXPECT_EQ(defaults.integerValue(QStringLiteral("right.") + QString::number(i)), i);
    }
    EXPECT_EQ(stored().size(), std::size_t(2 * count));
}

TEST_F(UserDefaultsTest, ANewFileIsTheUsersAloneAndAnExistingOneKeepsItsMode)
{
    const UserDefaults defaults(file());
    ASSERT_TRUE(defaults.set(QStringLiteral("a"), 1));
    EXPECT_EQ(modeOf(file()), mode_t(0600));
    ASSERT_EQ(::chmod(QFile::encodeName(file()).constData(), 0640), 0);
    ASSERT_TRUE(defaults.set(QStringLiteral("b"), 2));
    EXPECT_EQ(modeOf(file()), mode_t(0640));
}

TEST_F(UserDefaultsTest, WhatCannotBeStoredChangesNothing)
{
    const UserDefaults defaults(file());
    ASSERT_TRUE(defaults.set(QStringLiteral("kept"), 1));
    const nlohmann::json before = stored();
    EXPECT_FALSE(defaults.set(QStringLiteral("nan"), std::nan("")));
    EXPECT_FALSE(defaults.set(QStringLiteral("infinite"), DefaultsValue::Array{std::numeric_limits<double>::infinity()}));
    EXPECT_FALSE(defaults.set(QStringLiteral("date"), QDateTime()));
    EXPECT_EQ(stored(), before);

    // A folder where the file should be: nothing can be read, so nothing is written over it.
    const UserDefaults blocked(m_folder.filePath(QStringLiteral("folder")));
    ASSERT_TRUE(QDir(m_folder.path()).mkdir(QStringLiteral("folder")));
    EXPECT_FALSE(blocked.set(QStringLiteral("a"), 1));
    EXPECT_EQ(blocked.value(QStringLiteral("a")), std::nullopt);
}

TEST_F(UserDefaultsTest, ADamagedFileReadsAsEmptyAndItsMalformedEntriesAreKept)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file()).absolutePath()));
    auto write = [&](const QByteArray &bytes) {
        QFile data(file());
        ASSERT_TRUE(data.open(QIODevice::WriteOnly | QIODevice::Truncate));
        data.write(bytes);
    };
    const UserDefaults defaults(file());
    write("{\"a\": {\"integer\": 1}");
    EXPECT_EQ(defaults.value(QStringLiteral("a")), std::nullopt);
    ASSERT_TRUE(defaults.set(QStringLiteral("b"), 2));
    EXPECT_EQ(stored(), (nlohmann::json{{"b", {{"integer", 2}}}}));

    write(R"({"plain": 3, "twoTags": {"integer": 1, "double": 1}, "badDate": {"date": "yesterday"},
              "badData": {"data": "%%"}, "unknown": {"colour": "red"}, "wrongType": {"integer": 1.5}})");
    for (const char *key : {"plain", "twoTags", "badDate", "badData", "unknown", "wrongType"})
        EXPECT_EQ(defaults.value(QString::fromUtf8(key)), std::nullopt) << key;
    ASSERT_TRUE(defaults.set(QStringLiteral("b"), 2));
    EXPECT_EQ(stored().size(), 7u) << "entries this version cannot read stay in the file";
}

TEST(UserDefaultsLocation, FollowsXdgConfigHome)
{
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    const bool wasSet = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "/srv/config/");
    EXPECT_EQ(UserDefaults::standardLocation(), QStringLiteral("/srv/config/Orvane/defaults.json"));
    EXPECT_EQ(UserDefaults::standard().filePath(), QStringLiteral("/srv/config/Orvane/defaults.json"));
    qputenv("XDG_CONFIG_HOME", "relative/config");
    EXPECT_EQ(UserDefaults::standardLocation(), QDir::homePath() + QStringLiteral("/.config/Orvane/defaults.json"));
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(UserDefaults::standardLocation(), QDir::homePath() + QStringLiteral("/.config/Orvane/defaults.json"));
    if (wasSet) qputenv("XDG_CONFIG_HOME", saved);
}

} // namespace
