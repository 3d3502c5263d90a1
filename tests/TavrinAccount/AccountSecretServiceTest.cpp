// The account store on a real Secret Service, and a model killed while it signs in and out.
#include "AccountStandIn.h"
#include "Platform/UserDefaults.h"
#include "SecretServiceSupport.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace testing_support;

namespace {

// Hands the store work to a helper process that talks to the Secret Service at the fixture's
// address. Runs within one test share the same defaults file, so a later process finds what an
// earlier one left behind.
class AccountSecretServiceTest : public SecretServiceFixture {
protected:
    // A timeout or a nonzero exit is recorded as a failure, but the output is still parsed and
    // returned, so the caller's own checks run too.
    QMap<QString, QString> runStoreHelper(const QStringList &arguments, QString *errors = nullptr)
    {
        QProcess helper;
        helper.setProcessEnvironment(environment(m_address));
        helper.start(QStringLiteral(ACCOUNT_STORE_HELPER_PATH), QStringList{defaultsFile()} + arguments);
        EXPECT_TRUE(helper.waitForFinished(60'000)) << arguments.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(helper.exitCode(), 0) << helper.readAllStandardError().toStdString();
        // The text streamed into the exit code check is evaluated only when that check fails, so
        // after a clean exit standard error is still unread here.
        if (errors) *errors = QString::fromUtf8(helper.readAllStandardError());
        QMap<QString, QString> values;
        // Splits at the first equals sign only: a line "item=a=b" gives the key "item" and the
        // value "a=b". A key printed twice keeps its last value.
        for (const QString &line : QString::fromUtf8(helper.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            values.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1));
        return values;
    }
    QString defaultsFile() const { return path("defaults.json"); }
};

} // namespace

TEST_F(AccountSecretServiceTest, TheStoresCasesHoldOnTheSecretService)
{
    const QMap<QString, QString> found = runStoreHelper({QStringLiteral("cases")});
    // Comparing the whole map also catches a case that the helper skipped or added.
    EXPECT_EQ(found, (QMap<QString, QString>{{QStringLiteral("absent"), QStringLiteral("1")},
                                              {QStringLiteral("roundtrip"), QStringLiteral("1")},
                                              {QStringLiteral("expired"), QStringLiteral("1")},
                                              {QStringLiteral("removed"), QStringLiteral("1")}}));
}

TEST_F(AccountSecretServiceTest, AnItemThatIsNoAccountIsIgnoredAndKept)
{
    // The last text is valid JSON and lacks only the token.
    for (const char *data : {"", "not json", R"({"accountID":"a","appleUserID":"b","email":"c","name":"d"})"}) {
        SCOPED_TRACE(data);
        QString errors;
        const QMap<QString, QString> found = runStoreHelper({QStringLiteral("put"), QString::fromUtf8(data)}, &errors);
        EXPECT_EQ(found.value(QStringLiteral("loaded")), QStringLiteral("0"));
        EXPECT_EQ(found.value(QStringLiteral("kept")), QStringLiteral("1"));
        EXPECT_TRUE(errors.contains(QStringLiteral("The stored account could not be decoded and is ignored"))) << errors.toStdString();
    }
}

TEST_F(AccountSecretServiceTest, AModelKilledWhileSigningInAndOutLeavesAWholeAccountOrNone)
{
    // Lives in the test process, so it outlasts the killed helpers and its request list keeps
    // growing from round to round.
    orvane::services::AccountStandIn standIn;
    const platform::UserDefaults defaults(defaultsFile());
    int wholeSeen = 0, noneSeen = 0, suppressedSeen = 0;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        QProcess loop;
        loop.setProcessEnvironment(environment(m_address));
        loop.start(QStringLiteral(ACCOUNT_STORE_HELPER_PATH), {defaultsFile(), QStringLiteral("loop"), standIn.baseURL().toString()});
        ASSERT_TRUE(loop.waitForStarted());
        // Output is collected across reads because the marker may arrive in pieces.
        QByteArray output;
        while (!output.contains("looping=1") && loop.waitForReadyRead(60'000)) output += loop.readAllStandardOutput();
        ASSERT_TRUE(output.contains("looping=1")) << loop.readAllStandardError().toStdString();
        // A different point of the cycle each round.
        const qsizetype target = standIn.requests().size() + round % 7 + 1;
        // The target counts from the requests already seen: round 0 waits for one more, round 6
        // for seven, and round 7 for one again.
        ASSERT_TRUE(spinUntil([&] { return standIn.requests().size() >= target; }));
        ::kill(static_cast<pid_t>(loop.processId()), SIGKILL);
        // The killed process must be gone before its leftovers are examined.
        loop.waitForFinished();

        // Read before the next launch, because a model that starts with this flag set clears the
        // store and then removes the flag.
        const bool suppressed = defaults.boolValue(QStringLiteral("Orvane.Tavrin.suppressAccountRestore")) == true;
        const QMap<QString, QString> launched = runStoreHelper({QStringLiteral("launch")});
        const QString account = launched.value(QStringLiteral("account"));
        EXPECT_TRUE(account == QLatin1String("whole") || account == QLatin1String("none")) << account.toStdString();
        if (suppressed) {
            ++suppressedSeen;
            EXPECT_EQ(account, QStringLiteral("none"));
            EXPECT_EQ(launched.value(QStringLiteral("stored")), QStringLiteral("0"));
        }
        (account == QLatin1String("whole") ? wholeSeen : noneSeen)++;
    }
    // The tallies are printed and not checked, since the moment of the kill decides which outcomes
    // occur.
    std::printf("whole %d, none %d, with the flag set %d\n", wholeSeen, noneSeen, suppressedSeen);
}

TEST_F(AccountSecretServiceTest, TheApplicationsModelWatchesTheNetworkAndKeepsItsAccountInTheSecretService)
{
    const QMap<QString, QString> made = runStoreHelper({QStringLiteral("production")});
    // Service, account and label of the secret item, joined by slashes.
    EXPECT_EQ(made.value(QStringLiteral("item")), QStringLiteral("com.zembra.Orvane.account/session/Account"));
    EXPECT_EQ(made.value(QStringLiteral("online")), QStringLiteral("false")); // until the watch first reports
    EXPECT_EQ(made.value(QStringLiteral("watch")), QStringLiteral("1"));
    EXPECT_EQ(made.value(QStringLiteral("clientOnline")), QStringLiteral("false"));
    EXPECT_TRUE(made.value(QStringLiteral("defaults")).endsWith(QLatin1String("/Orvane/defaults.json"))); // the standard suite
    EXPECT_EQ(made.value(QStringLiteral("appName")), QStringLiteral("this app"));
    EXPECT_EQ(made.value(QStringLiteral("device")), QStringLiteral("43"));
    EXPECT_EQ(made.value(QStringLiteral("ended")), QStringLiteral("0"));
}
