/*
 * Runs a helper program against the Secret Service set up by the fixture and checks the name=value
 * lines it prints. Each operation is a new process, so what a later run reads back must have come
 * from the store and not from memory. The last test ends the keyring process first, to see how the
 * same operations fail without it.
 */
#include "SecretServiceSupport.h"
#include "Platform/SecretStore.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

class KeychainSecretServiceTest : public SecretServiceFixture {
protected:
    // A failed keychain operation is still expected to exit with 0 and to describe itself in a
    // "failure" line. The checks are EXPECTs because an ASSERT cannot be used in a function that
    // returns a value; after a timeout the map is merely incomplete.
    QMap<QString, QString> run(const QStringList &arguments)
    {
        QProcess helper;
        helper.setProcessEnvironment(environment(m_address));
        helper.start(QStringLiteral(KEYCHAIN_ITEM_HELPER_PATH), arguments);
        EXPECT_TRUE(helper.waitForFinished(60'000)) << arguments.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(helper.exitCode(), 0) << helper.readAllStandardError().toStdString();
        QMap<QString, QString> values;
        // The split is at the first '=', so "data=a=b" gives the name "data" and the value "a=b".
        // If a name is printed twice, the later line wins.
        for (const QString &line : QString::fromUtf8(helper.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            values.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1));
        return values;
    }
};

} // namespace

TEST_F(KeychainSecretServiceTest, AnItemIsSavedReadReplacedAndRemovedInOneStore)
{
    // Comparing the whole map shows that nothing but "absent" is printed.
    EXPECT_EQ(run({QStringLiteral("read")}), (QMap<QString, QString>{{QStringLiteral("absent"), QStringLiteral("1")}}));
    // Removing an item that does not exist counts as success.
    EXPECT_EQ(run({QStringLiteral("remove")}).value(QStringLiteral("removed")), QStringLiteral("1"));
    EXPECT_EQ(run({QStringLiteral("save"), QStringLiteral("first")}).value(QStringLiteral("location")), QStringLiteral("data-protection"));
    EXPECT_EQ(run({QStringLiteral("read")}).value(QStringLiteral("data")), QStringLiteral("first"));
    EXPECT_EQ(run({QStringLiteral("save"), QStringLiteral("second")}).value(QStringLiteral("location")), QStringLiteral("data-protection"));
    EXPECT_EQ(run({QStringLiteral("read-location")}).value(QStringLiteral("location")), QStringLiteral("data-protection"));
    EXPECT_EQ(run({QStringLiteral("read")}).value(QStringLiteral("data")), QStringLiteral("second"));
    EXPECT_EQ(run({QStringLiteral("remove")}).value(QStringLiteral("removed")), QStringLiteral("1"));
    EXPECT_EQ(run({QStringLiteral("read")}).value(QStringLiteral("absent")), QStringLiteral("1"));
}

TEST_F(KeychainSecretServiceTest, TheStoredDeviceIdentifierIsKeptAcrossLaunches)
{
    const QString first = run({QStringLiteral("device"), QStringLiteral("com.zembra.Orvane")}).value(QStringLiteral("id"));
    // A missing "id" line would read as an empty string in both runs and make the equality below
    // pass, so the length is checked first.
    EXPECT_EQ(first.size(), 43);
    EXPECT_EQ(run({QStringLiteral("device"), QStringLiteral("com.zembra.Orvane")}).value(QStringLiteral("id")), first);
    EXPECT_NE(run({QStringLiteral("device"), QStringLiteral("com.zembra.Other")}).value(QStringLiteral("id")), first);
}

TEST_F(KeychainSecretServiceTest, WithoutASecretServiceCallsFailWithTheStoresStatus)
{
    // Waiting for the process to end keeps the helper from still reaching a keyring that is
    // shutting down.
    m_keyring.kill();
    m_keyring.waitForFinished();
    const QMap<QString, QString> failed = run({QStringLiteral("save"), QStringLiteral("x")});
    EXPECT_EQ(failed.value(QStringLiteral("failure")), QStringLiteral("Keychain OSStatus=5"));
    EXPECT_EQ(failed.value(QStringLiteral("text")), platform::SecretStatus::noServiceText());
    EXPECT_EQ(run({QStringLiteral("read")}).value(QStringLiteral("failure")), QStringLiteral("Keychain OSStatus=5"));
}
