/*
 * Checks that a ProcessRecord names one process by its pid and start time: its key, its exchange
 * with orvane_process_identity, its JSON form and the record of the running process. Keys and JSON
 * are compared with literal text, so a change of separator, key name or key order fails here. The
 * last test reads the live process and asks orvane_process_matches to confirm the identity that
 * the record gives back.
 */
#include "OrvaneHarnessCore/Process/ProcessRecord.h"
#include "Platform/JsonWriter.h"
#include "ProcessRecordPrinter.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

using orvane::ProcessRecord;

TEST(ProcessRecord, KeyIsPidStartSecondsAndMicroseconds)
{
    struct Row {
        ProcessRecord record;
        const char *key;
    };
    // The last row holds the largest signed 32-bit pid and the largest unsigned 64-bit seconds; a
    // key that passed those seconds through a signed type would print -1 instead.
    const Row rows[] = {
        {ProcessRecord(1, 0, 0, QStringLiteral("Orvane")), "1:0:0"},
        {ProcessRecord(4242, 1700000000, 7, QStringLiteral("git")), "4242:1700000000:7"},
        {ProcessRecord(2147483647, 18446744073709551615ull, 999999, QString()), "2147483647:18446744073709551615:999999"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(row.record.key(), QString::fromLatin1(row.key));
    }
    // The role takes no part in the key.
    EXPECT_EQ(ProcessRecord(5, 6, 7, QStringLiteral("a")).key(), ProcessRecord(5, 6, 7, QStringLiteral("b")).key());
}

TEST(ProcessRecord, FromIdentityKeepsEveryField)
{
    const ProcessRecord record(orvane_process_identity{12, 34, 56}, QStringLiteral("terminal"));
    EXPECT_EQ(record, ProcessRecord(12, 34, 56, QStringLiteral("terminal")));
    const orvane_process_identity identity = record.identity();
    EXPECT_EQ(identity.pid, 12);
    EXPECT_EQ(identity.start_seconds, 34u);
    EXPECT_EQ(identity.start_microseconds, 56u);
}

TEST(ProcessRecord, JsonHasFourSortedKeysAndReadsBack)
{
    const ProcessRecord record(4242, 1700000000, 123456, QStringLiteral("xcodebuild"));
    const nlohmann::json json = record;
    EXPECT_EQ(platform::writeJson(json, platform::JsonLayout::compact, platform::JsonKeys::sorted),
              QByteArray(R"({"pid":4242,"role":"xcodebuild","startMicroseconds":123456,"startSeconds":1700000000})"));
    EXPECT_EQ(json.get<ProcessRecord>(), record);
}

TEST(ProcessRecord, ReadingFailsWithoutEveryKeyOrWithWrongValues)
{
    // The first four rows each lack one key. Wrong types and ranges follow: 1.5 must not be cut to
    // 1, and 2147483648 is one above the largest signed 32-bit number. The last row has usable
    // values, but in an array, which has no keys.
    const char *const rows[] = {
        R"({"role":"git","startMicroseconds":1,"startSeconds":2})",
        R"({"pid":1,"startMicroseconds":1,"startSeconds":2})",
        R"({"pid":1,"role":"git","startSeconds":2})",
        R"({"pid":1,"role":"git","startMicroseconds":1})",
        R"({"pid":null,"role":"git","startMicroseconds":1,"startSeconds":2})",
        R"({"pid":"1","role":"git","startMicroseconds":1,"startSeconds":2})",
        R"({"pid":1.5,"role":"git","startMicroseconds":1,"startSeconds":2})",
        R"({"pid":2147483648,"role":"git","startMicroseconds":1,"startSeconds":2})",
        R"({"pid":1,"role":7,"startMicroseconds":1,"startSeconds":2})",
        R"({"pid":1,"role":"git","startMicroseconds":-1,"startSeconds":2})",
        R"({"pid":1,"role":"git","startMicroseconds":1,"startSeconds":-2})",
        R"([1,"git",1,2])",
    };
    for (const char *row : rows) {
        SCOPED_TRACE(row);
        EXPECT_THROW(nlohmann::json::parse(row).get<ProcessRecord>(), nlohmann::json::exception);
    }
}

TEST(ProcessRecord, CurrentIsThisProcessWithTheGivenRole)
{
    const std::optional<ProcessRecord> record = ProcessRecord::current(QStringLiteral("Orvane"));
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->pid, getpid());
    EXPECT_EQ(record->role, QStringLiteral("Orvane"));
    EXPECT_EQ(orvane_process_matches(record->identity()), 1);
    // Two readings of one process must agree on the start time as well as the pid, whatever the
    // role.
    EXPECT_EQ(ProcessRecord::current(QStringLiteral("x"))->key(), record->key());
}
