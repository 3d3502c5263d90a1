/*
 * Pins down where a byte stream may be cut into journal records and how long a journal line may
 * be. The cases sit on both sides of each boundary, since an error of one byte there would split a
 * character or make writers and readers disagree.
 */
#include "OrvaneHarnessCore/Console/JournalFormat.h"

#include <gtest/gtest.h>

#include <string>

using namespace orvane;

namespace {

struct CutCase {
    const char *name;
    std::string bytes;
    // The number of leading bytes that can be taken without splitting a character.
    qsizetype expected;
};

} // namespace

TEST(JournalFormat, Utf8CutNeverEndsInsideACharacter)
{
    // In "ab\xE2\x82" the byte E2 announces three bytes but only two are present, so the cut falls
    // back to 2. Malformed bytes are not held back, as no later byte could complete them.
    const CutCase cases[] = {
        {"empty", "", 0},
        {"ascii", "abc", 3},
        {"complete two-byte character", "a\xC3\xA9", 3},
        {"lead byte of a two-byte character", "a\xC3", 1},
        {"two of three bytes", "ab\xE2\x82", 2},
        {"complete three-byte character", "ab\xE2\x82\xAC", 5},
        {"three of four bytes", "a\xF0\x9F\x98", 1},
        {"complete four-byte character", "a\xF0\x9F\x98\x80", 5},
        {"single lead byte alone", "\xE2", 0},
        {"stray continuation bytes are left as they are", "a\x80\x80\x80\x80", 5},
        {"invalid lead byte counts as one byte", "a\xFF", 2},
    };
    for (const CutCase &c : cases)
        EXPECT_EQ(JournalFormat::utf8CutLength(c.bytes.data(), qsizetype(c.bytes.size())), c.expected) << c.name;
}

TEST(JournalFormat, NextRecordCutsLinesAndOverlongLines)
{
    const qsizetype limit = JournalFormat::recordPayloadLimit;
    EXPECT_EQ(limit, 1'048'576);

    auto cut = JournalFormat::nextRecord(QByteArray("a\nb"));
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->length, 2);
    EXPECT_FALSE(cut->continued);

    EXPECT_FALSE(JournalFormat::nextRecord(QByteArray("no line feed")));

    // The line feed counts towards the limit: limit - 1 characters plus the line feed fill a
    // record exactly.
    const QByteArray fitting = QByteArray(limit - 1, 'x') + '\n';
    cut = JournalFormat::nextRecord(fitting);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->length, limit);
    EXPECT_FALSE(cut->continued);

    // Here the line feed is one byte too late. The record is cut at the limit and marked as
    // continued, and the line feed is left for the next one.
    const QByteArray overlong = QByteArray(limit, 'x') + '\n';
    cut = JournalFormat::nextRecord(overlong);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->length, limit);
    EXPECT_TRUE(cut->continued);

    // Exactly the limit without a line feed gives no record yet; it takes a further byte to force
    // the cut.
    EXPECT_FALSE(JournalFormat::nextRecord(QByteArray(limit, 'x')));

    // A two-byte character across the limit stays whole in the next record.
    const QByteArray split = QByteArray(limit - 1, 'x') + "\xC3\xA9" + "y";
    cut = JournalFormat::nextRecord(split);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->length, limit - 1);
    EXPECT_TRUE(cut->continued);
}

TEST(JournalFormat, ReadersAcceptALineOfTheLimitWithItsLineFeed)
{
    EXPECT_EQ(JournalFormat::lineLimit, 8'388'608);
    // The limit is inclusive, and both checks must agree on it: 8,388,608 bytes are accepted and
    // one more is too many.
    EXPECT_TRUE(JournalFormat::lineFits(8'388'608));
    EXPECT_FALSE(JournalFormat::lineFits(8'388'609));
    EXPECT_FALSE(JournalFormat::pendingExceedsLimit(8'388'608));
    EXPECT_TRUE(JournalFormat::pendingExceedsLimit(8'388'609));
}
