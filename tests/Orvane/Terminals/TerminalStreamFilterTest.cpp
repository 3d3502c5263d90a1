// The filter in front of the terminal emulator, fed whole and split at every byte.
#include "Orvane/Terminals/TerminalStreamFilter.h"

#include <gtest/gtest.h>

#include <QtCore/QStringList>

using namespace orvane;

namespace {

// Writes down every call, the emulator's bytes as one text.
struct Calls final : TerminalStreamFilter::Receiver {
    QByteArray emulated;
    QStringList events;

    // Appending hides where one write ends and the next begins, so a split input can be compared
    // with a whole one. Write boundaries have their own test below.
    void emulate(const char *bytes, std::size_t size) override { emulated.append(bytes, qsizetype(size)); }
    void title(const QString &text) override { events << QStringLiteral("title ") + text; }
    void link(const QString &uri) override { events << QStringLiteral("link ") + uri; }
    // Keeps the first 20 bytes and the full size, so the payload aGk= is recorded as "clipboard hi
    // 2" and a huge one stays readable.
    void clipboardWrite(const QByteArray &bytes) override { events << QStringLiteral("clipboard ") + QString::fromUtf8(bytes.left(20)) + QStringLiteral(" ") + QString::number(bytes.size()); }
    void notification() override { events << QStringLiteral("notification"); }
    void progress(int state) override { events << QStringLiteral("progress ") + QString::number(state); }
};

// Bytes and events are compared separately, so a row does not check how the two interleave.
struct FilterRow {
    const char *name;
    QByteArray input;
    QByteArray emulated;
    QStringList events;
};

} // namespace

TEST(TerminalStreamFilter, EveryRowGivesTheSameWholeOrSplitAtAnyByte)
{
    // One byte over the limit between introducer and terminator, so the whole string must vanish,
    // its terminator included.
    const QByteArray longDcs = "\x1bP" + QByteArray(TerminalStreamFilter::dcsLimit + 1, 'q') + "\x1b\\";
    // Some literals are broken in two because a hex escape takes every hex digit after it: "\x9d"
    // followed directly by 0 would be read as one number. In the font row, 11 goes as a font, but
    // the 12 in 38;5;12 and the 10;19;15 in 48;2;10;19;15 stay as colour values; a sequence left
    // with no parameter, such as the lone 15, disappears instead of becoming a reset.
    const std::vector<FilterRow> rows = {
        {"plain text and CSI pass", "a\x1b[31mred\x1b[0m\r\n", "a\x1b[31mred\x1b[0m\r\n", {}},
        {"OSC 8 around docs", "\x1b]8;;https://x.test\x1b\\docs\x1b]8;;\x07!", "docs!", {"link https://x.test", "link "}},
        {"OSC 52 write", "\x1b]52;c;aGk=\x07", "", {"clipboard hi 2"}},
        {"OSC 52 read", "\x1b]52;c;?\x07", "", {}},
        {"OSC 52 bad Base64", "\x1b]52;c;a*k=\x07", "", {}},
        {"kitty image APC", "\x1b_Ga=T,f=100;AAAA\x1b\\", "", {}},
        {"PM and SOS", "\x1b^secret\x1b\\\x1bXmore\x1b\\ok", "ok", {}},
        {"title", "\x1b]0;hello\x07\x1b]2;world\x1b\\\x1b]1;icon\x07\x1b]7;file://h/p\x07", "", {"title hello", "title world"}},
        {"progress", "\x1b]9;4;1;50\x07\x1b]9;4;0\x07\x1b]9;4;2\x1b\\", "", {"progress 1", "progress 0", "progress 2"}},
        {"notifications", "\x1b]9;Done\x07\x1b]777;notify;T;B\x07\x1b]99;i=1;x\x1b\\", "", {"notification", "notification", "notification"}},
        {"other OSC to the emulator whole", "\x1b]10;?\x07", "\x1b]10;?\x1b\\", {}},
        {"short DCS to the emulator whole", "\x1bP$qm\x1b\\", "\x1bP$qm\x1b\\", {}},
        {"long DCS dropped", longDcs + "ok", "ok", {}},
        {"s-circumflex is UTF-8, not an OSC", "\xc5\x9dtext\x07", "\xc5\x9dtext\x07", {}},
        {"8-bit introducers are not counted", "\x9d" "0;t\x07\x90q\x9c", "\x9d" "0;t\x07\x90q\x9c", {}},
        {"an interrupted string is dropped", "\x1b]0;half\x1b[1mB", "\x1b[1mB", {}},
        {"ESC ESC", "\x1b\x1b[A", "\x1b\x1b[A", {}},
        {"a control sequence with a control inside", "\x1b[3\r1mX", "\x1b[3\r1mX", {}},
        {"an overlong control sequence is dropped", "\x1b[" + QByteArray(300, '1') + "mok", "ok", {}},
        {"several modes in one sequence become one each", "\x1b[?1006;1000hx\x1b[4;20l\x1b[?25h",
         "\x1b[?1006h\x1b[?1000hx\x1b[4l\x1b[20l\x1b[?25h", {}},
        {"a program's alternate fonts are dropped, colour numbers kept", "\x1b[1;11;38;5;12;48;2;10;19;15m\x1b[15mx\x1b[10;4m",
         "\x1b[1;38;5;12;48;2;10;19;15mx\x1b[4m", {}},
    };
    for (const FilterRow &row : rows) {
        SCOPED_TRACE(row.name);
        // Both ends are included, so one half is empty at 0 and at the full size, which also
        // covers the input fed whole.
        for (qsizetype split = 0; split <= row.input.size(); ++split) {
            SCOPED_TRACE(split);
            // A fresh filter for each split, since it carries unfinished sequences from one feed
            // to the next.
            TerminalStreamFilter filter;
            Calls calls;
            filter.feed(row.input.left(split), calls);
            filter.feed(row.input.mid(split), calls);
            EXPECT_EQ(calls.emulated, row.emulated);
            EXPECT_EQ(calls.events, row.events);
            // Every row ends outside a sequence, so nothing may stay buffered.
            EXPECT_EQ(filter.held(), 0);
        }
        // And one byte at a time.
        TerminalStreamFilter filter;
        Calls calls;
        // The address is that of the loop variable, valid only during the call, so the filter must
        // copy what it needs to keep.
        for (const char byte : row.input) filter.feed(&byte, 1, calls);
        EXPECT_EQ(calls.emulated, row.emulated);
        EXPECT_EQ(calls.events, row.events);
    }
}

// The emulator's cost grows with its writes: text with its complete sequences is handed on in one.
TEST(TerminalStreamFilter, TextAndTheCompleteSequencesInsideItAreOneWrite)
{
    // Keeps each write apart. The other callbacks are left to the base class, so the title in the
    // second row only shows up as the gap between two writes.
    struct Writes final : TerminalStreamFilter::Receiver {
        QList<QByteArray> writes;
        void emulate(const char *bytes, std::size_t size) override { writes << QByteArray(bytes, qsizetype(size)); }
    };
    // Dropped or diverted sequences break the run: the overlong one gives "a" and "b" as two
    // writes. An unfinished tail such as ESC [ 3 is held back and not written.
    const struct {
        const char *name;
        QByteArray input;
        QList<QByteArray> writes;
    } rows[] = {
        {"colours, charset and cursor saves", "a\x1b[31mred\x1b[0m \x1b(B\x1b" "7x\r\n", {"a\x1b[31mred\x1b[0m \x1b(B\x1b" "7x\r\n"}},
        {"a title between two runs", "a\x1b[1m\x1b]0;t\x07" "b\x1b[m", {"a\x1b[1m", "b\x1b[m"}},
        {"a sequence cut by the end", "a\x1b[1mb\x1b[3", {"a\x1b[1mb"}},
        {"an overlong sequence", "a\x1b[" + QByteArray(300, '1') + "mb", {"a", "b"}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        TerminalStreamFilter filter;
        Writes calls;
        filter.feed(row.input, calls);
        EXPECT_EQ(calls.writes, row.writes);
    }
}

TEST(TerminalStreamFilter, AnEndlessStringKeepsConstantMemoryAndTheTextAfterItShows)
{
    const QByteArray mebibyte(1 << 20, 'A');
    // One string each of APC, OSC and DCS, none of them ended until 100 MiB have gone in.
    for (const char *introducer : {"\x1b_", "\x1b]52;c;", "\x1bP"}) {
        SCOPED_TRACE(introducer);
        TerminalStreamFilter filter;
        Calls calls;
        filter.feed(QByteArray(introducer), calls);
        qsizetype largest = 0;
        for (int i = 0; i < 100; ++i) {
            filter.feed(mebibyte, calls);
            // Sampled after each feed, so this is the peak kept between calls, not inside one.
            largest = std::max(largest, filter.held());
        }
        filter.feed(QByteArray("\x1b\\ok"), calls);
        // The one bound serves all three kinds, so the DCS buffer must stay within it too.
        EXPECT_LE(largest, TerminalStreamFilter::oscLimit);
        EXPECT_EQ(filter.held(), 0);
        EXPECT_EQ(calls.emulated, QByteArray("ok"));
        // The As are valid Base64, so without the size limit the clipboard string would be
        // reported once it ended.
        EXPECT_TRUE(calls.events.isEmpty()) << calls.events.join(QLatin1Char('|')).toStdString();
    }
}

TEST(TerminalStreamFilter, AClipboardWriteOfAMebibyteStillFits)
{
    // In Base64 the 1048576 bytes grow to 1398104 characters, so the filter's limit for such
    // strings has to leave room for the encoded size, not just for a mebibyte.
    const QByteArray text(1 << 20, 'x');
    TerminalStreamFilter filter;
    Calls calls;
    filter.feed("\x1b]52;c;" + text.toBase64() + "\x07", calls);
    ASSERT_EQ(calls.events.size(), 1);
    // The recorder cuts the text at 20 bytes, so the size at the end is what shows that nothing
    // was lost.
    EXPECT_TRUE(calls.events.front().endsWith(QStringLiteral(" 1048576")));
}

// While a link is open its mark follows every SGR, so a reset inside the link keeps the cells linked.
TEST(TerminalStreamFilter, TheOpenLinksMarkFollowsEverySgr)
{
    TerminalStreamFilter filter;
    Calls calls;
    // Mark 3 is written as SGR 13, one of the alternate fonts that the filter strips from the
    // program's own output. In 31;12 the program's 12 is dropped, 31 passes and 13 follows.
    // Setting the mark writes nothing by itself, so "a" comes out bare, and the mode sequence at
    // the end is split but gets no mark, as it is not an SGR.
    filter.setLinkMark(3);
    filter.feed(QByteArray("a\x1b[0mb\x1b[31;12mc\x1b[md\x1b[?1;25h"), calls);
    EXPECT_EQ(calls.emulated, QByteArray("a\x1b[0m\x1b[13mb\x1b[31m\x1b[13mc\x1b[m\x1b[13md\x1b[?1h\x1b[?25h"));
    // Zero turns the mark off, and the next reset passes with nothing added.
    filter.setLinkMark(0);
    calls.emulated.clear();
    filter.feed(QByteArray("\x1b[0me"), calls);
    EXPECT_EQ(calls.emulated, QByteArray("\x1b[0me"));
}
