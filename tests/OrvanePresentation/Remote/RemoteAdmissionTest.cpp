/*
 * Checks who may control this machine and how that choice is kept. The decision, approval wait,
 * notice and account checks are called with plain values, so each result depends on its arguments
 * alone. The record tests work on real files in temporary folders: they load, change, save and
 * reload the approved devices. The last one kills a helper process in the middle of repeated saves
 * and expects the file to stay loadable.
 */
#include "OrvanePresentation/Remote/RemoteAdmission.h"
#include "Platform/FileOperations.h"

#include "QtPrinters.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>

using namespace orvane;

// Row order matters, because several rows meet more than one condition and the earlier one must
// win.
TEST(RemoteAdmissionDecision, TheEightRowsInOrder)
{
    // Only A is approved, so every row that uses b is about a device without approval.
    const QSet<QString> approved = {QStringLiteral("A")};
    const QString a = QStringLiteral("A");
    const QString b = QStringLiteral("B");
    struct Case {
        const char *name;
        QString device;
        bool hosting;
        std::optional<QString> open;
        std::optional<QString> pending;
        RemoteAdmission admission;
    };
    // Row 1 denies even the device that is already open, so hosting is checked first. In row 3, b
    // is itself the waiting device but a is open, so the open session is looked at before the
    // waiting one. Rows 5 and 6 differ only in approval: the same waiting device either replaces
    // its earlier attempt or goes on waiting.
    const std::vector<Case> cases = {
        {"1 hosting off, even the open device", a, false, a, std::nullopt, RemoteAdmission::deny(RemoteDenyReason::hostingOff)},
        {"2 the open device again, approval gone", b, true, b, std::nullopt, RemoteAdmission::replace()},
        {"3 another device while one is open", b, true, a, b, RemoteAdmission::deny(RemoteDenyReason::alreadyControlled)},
        {"4 another device while one waits", b, true, std::nullopt, a, RemoteAdmission::deny(RemoteDenyReason::alreadyControlled)},
        {"5 the waiting device, approved meanwhile", a, true, std::nullopt, a, RemoteAdmission::replace()},
        {"6 the waiting device, not approved", b, true, std::nullopt, b, RemoteAdmission::waitForApproval()},
        {"7 approved, nothing open", a, true, std::nullopt, std::nullopt, RemoteAdmission::accept()},
        {"8 unknown, nothing open", b, true, std::nullopt, std::nullopt, RemoteAdmission::waitForApproval()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RemoteAdmissionDecision::decide(c.device, approved, c.hosting, c.open, c.pending), c.admission) << c.name;
}

TEST(RemoteApprovalWait, AnAnswerOrTheLimit)
{
    using namespace std::chrono;
    using Outcome = RemoteApprovalOutcome;
    // The limit is inclusive: at exactly 60 seconds without an answer the wait is over, while at
    // 59.999 seconds it still goes on.
    EXPECT_EQ(RemoteApprovalWait::outcome(std::nullopt, seconds(60)), Outcome::timedOut);
    EXPECT_EQ(RemoteApprovalWait::outcome(std::nullopt, microseconds(59'999'000)), Outcome::waiting);
    // An answer counts whatever the elapsed time, so an approval after an hour is not turned into
    // a timeout.
    EXPECT_EQ(RemoteApprovalWait::outcome(RemoteApprovalAnswer::approve, hours(1)), Outcome::approve);
    EXPECT_EQ(RemoteApprovalWait::outcome(RemoteApprovalAnswer::deny, seconds(0)), Outcome::deny);
    EXPECT_EQ(RemoteApprovalWait::interval, 60.0);
}

TEST(RemoteSessionNotice, DeniedAndFailedTexts)
{
    // The leading space shows that the name goes into the text as it is, without trimming.
    const QString name = QStringLiteral(" Studio");
    // A missing reason and approvalRefused share one general text.
    EXPECT_EQ(RemoteSessionNotice::denied(std::nullopt, name), QStringLiteral(" Studio refused this connection."));
    EXPECT_EQ(RemoteSessionNotice::denied(QStringLiteral("approvalRefused"), name), QStringLiteral(" Studio refused this connection."));
    EXPECT_EQ(RemoteSessionNotice::denied(QStringLiteral("hostingOff"), name),
              QStringLiteral(" Studio is on the network and is not accepting remote control."));
    EXPECT_EQ(RemoteSessionNotice::denied(QStringLiteral("alreadyControlled"), name), QStringLiteral(" Studio is already controlled."));
    // This text leaves out the machine's name, as the update concerns both computers.
    EXPECT_EQ(RemoteSessionNotice::denied(QStringLiteral("unsupportedVersion"), name),
              QStringLiteral("Update Orvane on both computers to continue this session."));
    // The flag picks the sentence, and a detail is appended after one space. An empty detail adds
    // nothing, so no trailing space is left.
    EXPECT_EQ(RemoteSessionNotice::connectionFailed(QStringLiteral("M"), false, {}), QStringLiteral("Could not connect to M."));
    EXPECT_EQ(RemoteSessionNotice::connectionFailed(QStringLiteral("M"), false, QStringLiteral("Timed out.")),
              QStringLiteral("Could not connect to M. Timed out."));
    EXPECT_EQ(RemoteSessionNotice::connectionFailed(QStringLiteral("M"), true, {}),
              QStringLiteral("M is on the network and is not accepting remote control."));
    EXPECT_EQ(RemoteSessionNotice::connectionFailed(QStringLiteral("M"), true, QStringLiteral("Refused.")),
              QStringLiteral("M is on the network and is not accepting remote control. Refused."));
}

// matches is the narrower check and takes only the Mac app, while allowsController also takes the
// iPad app. Each variant below changes one field of a check that passes, so a refusal can come
// only from that field.
TEST(RemoteControlCheck, OwnerMacsAndIPads)
{
    const RemoteControlCheck mac{QStringLiteral("orvane-mac"), QStringLiteral("owner"), QStringLiteral("acct"), QStringLiteral("dev")};
    // Without a device argument the device is not compared; when one is given, it must be equal.
    EXPECT_TRUE(mac.matches(QStringLiteral("acct")));
    EXPECT_TRUE(mac.matches(QStringLiteral("acct"), QStringLiteral("dev")));
    EXPECT_FALSE(mac.matches(QStringLiteral("acct"), QStringLiteral("other")));
    // A check without an account matches no account, rather than every one.
    RemoteControlCheck noAccount = mac;
    noAccount.account.reset();
    EXPECT_FALSE(noAccount.matches(QStringLiteral("acct")));
    RemoteControlCheck pad = mac;
    pad.app = QStringLiteral("orvane-ipad");
    EXPECT_FALSE(pad.matches(QStringLiteral("acct")));
    EXPECT_TRUE(pad.allowsController(QStringLiteral("acct")));
    RemoteControlCheck member = mac;
    member.role = QStringLiteral("member");
    EXPECT_FALSE(member.allowsController(QStringLiteral("acct")));
    EXPECT_FALSE(RemoteControl::isControlApp(QStringLiteral("orvane-web")));
}

TEST(RemoteAccessRecord, LoadSaveApproveRevoke)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("nested/remote-access.json"));
    // Neither the file nor its folder exists yet. That counts as an empty record, not as an error.
    EXPECT_EQ(RemoteAccessRecord::load(path), RemoteAccessRecord{});
    const QString deep = dir.filePath(QStringLiteral("deep/er/remote-access.json"));
    // Neither deep nor deep/er exists, so save has to create the missing folders itself.
    RemoteAccessRecord{}.save(deep);
    EXPECT_EQ(RemoteAccessRecord::load(deep), RemoteAccessRecord{});

    struct Bad {
        const char *name;
        QByteArray text;
    };
    // A file that exists but is malformed throws, unlike a missing one, so damage is not mistaken
    // for a record without approvals. Types are strict: 1 does not pass for true, and null does
    // not pass for an empty names object.
    for (const Bad &bad : {Bad{"hosting a number", R"({"hostingEnabled":1,"approvedDeviceIDs":[],"names":{}})"},
                           Bad{"no names", R"({"hostingEnabled":true,"approvedDeviceIDs":[]})"},
                           Bad{"a number among the ids", R"({"hostingEnabled":true,"approvedDeviceIDs":[1],"names":{}})"},
                           Bad{"names null", R"({"hostingEnabled":true,"approvedDeviceIDs":[],"names":null})"}, Bad{"not JSON", "{"}}) {
        const QString badPath = dir.filePath(QStringLiteral("bad.json"));
        platform::atomicReplace(badPath, bad.text);
        EXPECT_ANY_THROW(RemoteAccessRecord::load(badPath)) << bad.name;
    }

    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("nested"))));
    // An unknown key is accepted, and a repeated id is kept in its place by load.
    platform::atomicReplace(path, R"({"later":1,"hostingEnabled":true,"approvedDeviceIDs":["B","A","B"],"names":{"B":"Bee"}})");
    RemoteAccessRecord record = RemoteAccessRecord::load(path);
    EXPECT_EQ(record.approvedDeviceIDs, (QStringList{QStringLiteral("B"), QStringLiteral("A"), QStringLiteral("B")}));
    // Removes every occurrence, turning B, A, B into A, and drops the name as well. Removing just
    // the first would leave the device approved.
    record.revoke(QStringLiteral("B"));
    EXPECT_EQ(record.approvedDeviceIDs, QStringList{QStringLiteral("A")});
    EXPECT_TRUE(record.names.isEmpty());
    // Revoking an id that is not present changes nothing.
    record.revoke(QStringLiteral("unknown"));
    record.approve(QStringLiteral("C"), QStringLiteral("See "));
    // Approving again does not add a second entry, and an empty name does not overwrite the one
    // already stored.
    record.approve(QStringLiteral("C"), QString());
    EXPECT_EQ(record.approvedDeviceIDs, (QStringList{QStringLiteral("A"), QStringLiteral("C")}));
    EXPECT_EQ(record.names.value(QStringLiteral("C")), QStringLiteral("See "));
    EXPECT_TRUE(record.isApproved(QStringLiteral("C")));
    record.save(path);
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // Pins the exact bytes: sorted keys, two-space indent, a space on both sides of the colon and
    // no final newline. The unknown key from the loaded file is not written back.
    EXPECT_EQ(saved.readAll(), QByteArray("{\n  \"approvedDeviceIDs\" : [\n    \"A\",\n    \"C\"\n  ],\n  \"hostingEnabled\" : true,\n"
                                          "  \"names\" : {\n    \"C\" : \"See \"\n  }\n}"));
    EXPECT_EQ(RemoteAccessRecord::load(path), record);
}

// Needs the helper program, whose path is set at build time. It saves to the given path over and
// over and prints a line with the running count.
TEST(RemoteAccessRecord, ASaveKilledAnywhereLeavesAFileThatLoads)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("remote-access.json"));
    // All rounds share one path, so from the second on the helper replaces a file left by a killed
    // process. The awaited count runs 2, 3, 4, 5, 1 and then repeats.
    for (int round = 1; round <= 20; ++round) {
        SCOPED_TRACE(round);
        QProcess saving;
        saving.start(QStringLiteral(REMOTE_ACCESS_HELPER_PATH), {QStringLiteral("save-loop"), path});
        // Later rounds let more saves pass, so the kills fall at other moments of a save.
        const QByteArray line = "saved " + QByteArray::number(1 + round % 5) + "\n";
        // Output arrives in arbitrary pieces, so it is collected until the whole line is there.
        // The newline belongs to the match, otherwise "saved 1" would also be found in "saved 10".
        // The loop also ends if the helper exits or stays silent for a minute, and the assertion
        // then shows its error output.
        QByteArray output;
        while (!output.contains(line) && saving.waitForReadyRead(60'000)) output += saving.readAllStandardOutput();
        ASSERT_TRUE(output.contains(line)) << saving.readAllStandardError().toStdString();
        saving.kill();
        ASSERT_TRUE(saving.waitForFinished(60'000));
        // Confirms that the helper was really cut off and had not ended by itself, which would
        // make the round meaningless.
        EXPECT_EQ(saving.exitStatus(), QProcess::CrashExit);
        RemoteAccessRecord loaded;
        EXPECT_NO_THROW(loaded = RemoteAccessRecord::load(path));
        // Loading without an exception is not enough, since a missing file also loads, as an empty
        // record. These checks require the content the helper saved.
        EXPECT_TRUE(loaded.hostingEnabled);
        EXPECT_FALSE(loaded.approvedDeviceIDs.isEmpty());
    }
}
