/*
 * Builds Apple Notes pasteboard data byte by byte, then checks what AppleNotesPasteboard::read
 * accepts and how apply turns runs into indentation. The protobuf encoders make a note message out
 * of runs and their styles, archive() wraps it in a keyed archive, and PlistWriter turns that into
 * the bytes given to read. Encoding goes from the inside out, since a container needs the bytes or
 * the index of its parts. The tests of apply skip the bytes and pass runs directly, with a text
 * that must match them.
 */
#include "Orvane/Notes/AppleNotesPasteboard.h"
#include "Orvane/Notes/NoteTextSupport.h"

#include <QtCore/QtEndian>

using namespace orvane;
using namespace note_testing;

namespace {

// Writes binary property lists object by object (4-byte offsets, 2-byte references).
class PlistWriter {
public:
    // Like all the adding methods, returns the index of the new object. Containers refer to their
    // parts by that index, so a part has to be added, or reserved, before its container.
    int string(const QByteArray &ascii) { return add(header(0x50, ascii.size()) + ascii); }
    int integer(qint64 value)
    {
        QByteArray bytes(9, 0);
        // The low digit of the marker is the power of two of the size: 3 means 8 bytes,
        // big-endian. 100000 is written as 13 00 00 00 00 00 01 86 A0.
        bytes[0] = char(0x13);
        qToBigEndian(value, bytes.data() + 1);
        return add(bytes);
    }
    int uid(quint32 value)
    {
        QByteArray bytes(5, 0);
        // For a UID the low digit is the size less one, so 0x83 announces 4 bytes: uid(2) is 83 00
        // 00 00 02.
        bytes[0] = char(0x83);
        qToBigEndian(value, bytes.data() + 1);
        return add(bytes);
    }
    int data(const QByteArray &bytes) { return add(header(0x40, bytes.size()) + bytes); }
    int array(const QList<int> &items) { return add(header(0xA0, items.size()) + references(items)); }
    int dictionary(const QList<std::pair<int, int>> &entries)
    {
        // The format wants all key references first and then all values, not pairs. {1,2} and
        // {3,4} become D2, then 1, 3, 2, 4 as two-byte numbers.
        QList<int> keys, values;
        for (const auto &[key, value] : entries) {
            keys.push_back(key);
            values.push_back(value);
        }
        return add(header(0xD0, entries.size()) + references(keys) + references(values));
    }
    // Takes the bytes as they stand, marker included, for objects that the other methods would not
    // write.
    int raw(const QByteArray &bytes) { return add(bytes); }
    // Reserves an object to fill in later (for cycles).
    int reserve() { return add(QByteArray()); }
    // The index from reserve() stays valid because the bytes are replaced in place. This has to
    // happen before finish(), which would otherwise write an empty object.
    void fill(int index, const QByteArray &bytes) { m_objects[index] = bytes; }
    QByteArray arrayBytes(const QList<int> &items) const { return header(0xA0, items.size()) + references(items); }

    // claimedCount changes only the number in the trailer; the objects and their offset table are
    // written as they are.
    QByteArray finish(int top, std::optional<quint64> claimedCount = std::nullopt) const
    {
        QByteArray out = "bplist00";
        QList<quint32> offsets;
        for (const QByteArray &object : m_objects) {
            // Taken before the object is appended, so it is where the object begins. The first one
            // is at 8, behind the header.
            offsets.push_back(quint32(out.size()));
            out += object;
        }
        const quint64 table = quint64(out.size());
        for (quint32 offset : offsets) {
            char bytes[4];
            qToBigEndian(offset, bytes);
            out.append(bytes, 4);
        }
        QByteArray trailer(32, 0);
        // Bytes 6 and 7 give the sizes of offsets and references; the object count, the top object
        // and the table's position follow as 8-byte numbers. A list holding only the string "x"
        // has its object at 8, its table at 10 and its trailer at 14, 46 bytes in all.
        trailer[6] = 4;
        trailer[7] = 2;
        qToBigEndian(claimedCount.value_or(quint64(m_objects.size())), trailer.data() + 8);
        qToBigEndian(quint64(top), trailer.data() + 16);
        qToBigEndian(table, trailer.data() + 24);
        return out + trailer;
    }

private:
    static QByteArray header(int marker, qsizetype count)
    {
        // A count up to 14 fits into the marker. From 15 on the low digit is F and a 4-byte
        // integer follows: the 20 characters of "attributedStringData" begin with 5F 12 00 00 00
        // 14.
        if (count < 15) return QByteArray(1, char(marker | int(count)));
        QByteArray bytes(6, 0);
        bytes[0] = char(marker | 0xF);
        bytes[1] = char(0x12);
        qToBigEndian(quint32(count), bytes.data() + 2);
        return bytes;
    }
    static QByteArray references(const QList<int> &items)
    {
        QByteArray bytes;
        for (int item : items) {
            char reference[2];
            // Two bytes limit a list to 65,536 objects. Large archives stay below that because
            // their fillers all refer to one object.
            qToBigEndian(quint16(item), reference);
            bytes.append(reference, 2);
        }
        return bytes;
    }
    int add(const QByteArray &bytes)
    {
        m_objects.push_back(bytes);
        return int(m_objects.size() - 1);
    }
    QList<QByteArray> m_objects;
};

// Writes seven bits at a time, lowest first, with the high bit set on every byte but the last: 300
// becomes AC 02. The loop tests at its end, so that 0 still gives one byte.
QByteArray varint(quint64 value)
{
    QByteArray out;
    do {
        uchar byte = value & 0x7F;
        value >>= 7;
        if (value) byte |= 0x80;
        out += char(byte);
    } while (value);
    return out;
}
QByteArray field(quint64 number, int wireType, const QByteArray &payload)
{
    // The key holds the field number above three bits of wire type: field 2 of type 2 is 0x12.
    // Only type 2 carries a length; for the others the payload must already have its right size.
    QByteArray out = varint((number << 3) | quint64(wireType));
    if (wireType == 2) out += varint(quint64(payload.size()));
    return out + payload;
}
QByteArray varintField(quint64 number, quint64 value) { return field(number, 0, varint(value)); }
// A value that is not given is left out altogether and not written as 0, so the tests can tell a
// missing field from a zero. The extra bytes go last, unchecked.
QByteArray style(std::optional<qint64> value, std::optional<quint64> indent, const QByteArray &extra = {})
{
    QByteArray out;
    if (value) out += varintField(1, quint64(*value));
    if (indent) out += varintField(4, *indent);
    return out + extra;
}
QByteArray run(quint64 length, std::optional<QByteArray> paragraphStyle = std::nullopt, const QByteArray &extra = {})
{
    QByteArray out = varintField(1, length);
    // No style writes no field at all, while an empty style writes a field of length 0. read()
    // tells the two apart.
    if (paragraphStyle) out += field(2, 2, *paragraphStyle);
    return out + extra;
}
QByteArray noteMessage(const QString &text, const QList<QByteArray> &runs, const QByteArray &extra = {})
{
    QByteArray out = field(2, 2, text.toUtf8());
    for (const QByteArray &r : runs) out += field(5, 2, r);
    return out + extra;
}

// The defaults make an archive that read() accepts, so a test changes just the one value it is
// about.
struct ArchiveOptions {
    qint64 version = 100000;
    int fillerObjects = 0;
    QByteArray rootClass = "ICNotePasteboardData";
};

QByteArray archive(const QByteArray &message, const ArchiveOptions &options = {})
{
    PlistWriter w;
    // The archived objects: $null, root, the data object and two classes, then any fillers.
    const int null = w.string("$null");
    // These numbers are positions in the $objects array below and not indices of the writer: 1 is
    // the root, 2 the data object, 3 and 4 their classes.
    const int rootUid = w.uid(1), dataUid = w.uid(2), rootClassUid = w.uid(3), dataClassUid = w.uid(4);
    const int classKey = w.string("$class"), nameKey = w.string("$classname");
    const int root = w.dictionary({{w.string("attributedStringData"), dataUid}, {classKey, rootClassUid}});
    const int dataObject = w.dictionary({{w.string("NS.data"), w.data(message)}, {classKey, dataClassUid}});
    const int rootClass = w.dictionary({{nameKey, w.string(options.rootClass)}});
    const int dataClass = w.dictionary({{nameKey, w.string("NSData")}});
    // The order must agree with the UIDs above, with $null at position 0. Moving an entry would
    // make the references point at the wrong object.
    QList<int> objects{null, root, dataObject, rootClass, dataClass};
    const int filler = w.string("filler");
    // Repeats a reference to one string, so the array grows while the file gains only two bytes an
    // entry. With the five objects above, 9,996 fillers make 10,001.
    for (int i = 0; i < options.fillerObjects; ++i) objects.push_back(filler);
    const int top = w.dictionary({{w.string("$archiver"), w.string("NSKeyedArchiver")},
                                  {w.string("$version"), w.integer(options.version)},
                                  {w.string("$objects"), w.array(objects)},
                                  {w.string("$top"), w.dictionary({{w.string("root"), rootUid}})}});
    return w.finish(top);
}

const QString sampleText = QStringLiteral("one\ntwo\n");

QByteArray goodMessage(quint64 indent = 1)
{
    // Each run covers a line with its newline, 4 + 4 = 8 characters, the whole sample text. Only
    // the second run takes the given indent.
    return noteMessage(sampleText, {run(4, style(0, 0)), run(4, style(0, indent))});
}

} // namespace

TEST(AppleNotesPasteboardTest, ReadsTheNoteAndItsRuns)
{
    const std::optional<AppleNotesPasteboard::Note> note = AppleNotesPasteboard::read(archive(goodMessage()));
    ASSERT_TRUE(note);
    EXPECT_EQ(note->text, sampleText);
    ASSERT_EQ(note->runs.size(), 2);
    // The start is not in the data: it is the sum of the lengths before it, here 4. Then come the
    // length, the indent and the style value.
    EXPECT_EQ(note->runs[1], (AppleNotesPasteboard::Run{4, 4, 1, 0}));
    // A run without a paragraph style has neither value; a style without values has 0 and -1.
    const std::optional<AppleNotesPasteboard::Note> bare =
        AppleNotesPasteboard::read(archive(noteMessage(sampleText, {run(4), run(4, style(std::nullopt, std::nullopt))})));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->runs[0], (AppleNotesPasteboard::Run{0, 4, std::nullopt, std::nullopt}));
    EXPECT_EQ(bare->runs[1], (AppleNotesPasteboard::Run{4, 4, 0, -1}));
    // 64-bit and 32-bit fields are skipped; indent 32 is accepted.
    EXPECT_TRUE(AppleNotesPasteboard::read(
        archive(noteMessage(sampleText, {run(8, style(0, 32, field(9, 1, QByteArray(8, 0))))}, field(7, 5, QByteArray(4, 0))))));
}

TEST(AppleNotesPasteboardTest, MalformedFlavoursGiveNothing)
{
    const QByteArray good = archive(goodMessage());
    QByteArray notBplist = good;
    // Turns the version in the header from "00" into "10" and leaves the rest as it was.
    notBplist[6] = '1';
    QByteArray oversized = good;
    oversized.append(QByteArray(AppleNotesPasteboard::maximumData + 1 - good.size(), 0));

    // A cycle: an array holding itself.
    PlistWriter cycle;
    // The array's own index must be known before its bytes can be written, hence reserve() and
    // then fill().
    const int self = cycle.reserve();
    cycle.fill(self, cycle.arrayBytes({self}));
    // An offset outside the object area.
    PlistWriter outside;
    const int string = outside.string("x");
    QByteArray badOffset = outside.finish(string);
    // The last table entry lies 4 bytes before the 32-byte trailer. In this 46-byte list that is
    // position 10, and it now holds 46, the first position past the end.
    qToBigEndian(quint32(badOffset.size()), badOffset.data() + badOffset.size() - 32 - 4);
    // A 16-byte integer.
    PlistWriter wide;
    const int wideInteger = wide.raw(QByteArray(1, char(0x14)) + QByteArray(16, 1));
    // A trailer claiming 2^32 objects.
    PlistWriter many;
    // The list holds a single object. The low 32 bits of the claimed count are zero, so a reader
    // that cut it to 32 bits would see 0.
    const int manyTop = many.string("x");

    // Wire type 3 opens a group and has no length, so this is the single byte 0x1B. It is tried at
    // each of the three levels of the message.
    const QByteArray groupStart = field(3, 3, {});
    const struct {
        const char *name;
        QByteArray data;
    } cases[] = {
        {"not bplist00", notBplist},
        {"4 MiB and one byte", oversized},
        {"version 100001", archive(goodMessage(), {.version = 100001})},
        {"10,001 objects", archive(goodMessage(), {.fillerObjects = 10001 - 5})},
        {"another root class", archive(goodMessage(), {.rootClass = "NSObject"})},
        {"runs one short", archive(noteMessage(sampleText, {run(4), run(3)}))},
        {"a run of 0", archive(noteMessage(sampleText, {run(0), run(8)}))},
        {"a run past the text", archive(noteMessage(sampleText, {run(9)}))},
        {"indent 33", archive(goodMessage(33))},
        {"group start in the note", archive(noteMessage(sampleText, {run(8)}, groupStart))},
        {"group start in a run", archive(noteMessage(sampleText, {run(8, std::nullopt, groupStart)}))},
        {"group start in a style", archive(noteMessage(sampleText, {run(8, style(0, 1, groupStart))}))},
        {"two texts", archive(noteMessage(sampleText, {run(8)}, field(2, 2, "x")))},
        {"a reference cycle", cycle.finish(self)},
        {"an offset out of range", badOffset},
        {"a 16-byte integer", wide.finish(wideInteger)},
        {"2^32 objects claimed", many.finish(manyTop, quint64(1) << 32)},
        {"a ten-byte varint over 1", archive(QByteArray(9, char(0xFF)) + char(2))},
    };
    for (const auto &c : cases) EXPECT_FALSE(AppleNotesPasteboard::read(c.data)) << c.name;
    EXPECT_TRUE(AppleNotesPasteboard::read(good));
    // The largest accepted values, 10,000 objects and indent 32, stand one below the refused ones,
    // so the refusals above come from the limits and not from how the archives are built.
    EXPECT_TRUE(AppleNotesPasteboard::read(archive(goodMessage(), {.fillerObjects = 10000 - 5})));
    EXPECT_TRUE(AppleNotesPasteboard::read(archive(goodMessage(32))));
}

TEST(AppleNotesPasteboardTest, ApplyingRunsSetsTheIndentation)
{
    using Run = AppleNotesPasteboard::Run;
    // Seven characters: the first paragraph is 0 to 3 with its newline, the second 4 to 6.
    const QString twoLines = QStringLiteral("one\ntwo");
    const auto indented = [](double indent) {
        NoteAttributes a;
        a.paragraph.firstLineHeadIndent = indent;
        a.paragraph.headIndent = indent;
        a.paragraph.tabStops = {indent + 10};
        return a;
    };
    // One value for each paragraph, read at its first character. A missing text gives an empty
    // list, which equals none of the expected ones, so it fails the comparison without being
    // dereferenced.
    const auto headIndents = [](const std::optional<NoteText> &t) {
        QList<double> result;
        if (!t) return result;
        for (const NoteParagraphRange &range : noteParagraphs(t->string())) result.push_back(t->attributesAt(range.start).paragraph.headIndent);
        return result;
    };
    const QList<Run> levels12{{0, 4, 1, 0}, {4, 3, 2, 0}};
    // 36 and 72 are already in the ratio of levels 1 and 2, so the text's own indents are kept.
    EXPECT_EQ(headIndents(AppleNotesPasteboard::apply(levels12, twoLines, text({{QStringLiteral("one\n"), indented(36)}, {QStringLiteral("two"), indented(72)}}))),
              (QList<double>{36, 72}));
    // 60 is not twice 36, so the indents do not fit the levels and both are set anew at 22 points
    // a level: 22 and 44.
    EXPECT_EQ(headIndents(AppleNotesPasteboard::apply(levels12, twoLines, text({{QStringLiteral("one\n"), indented(36)}, {QStringLiteral("two"), indented(60)}}))),
              (QList<double>{22, 44}));
    // Level 0 with 30 points: back to 0, the tab stop moving by -30 (not below 0).
    const std::optional<NoteText> level0 =
        AppleNotesPasteboard::apply({{0, 7, 0, 0}}, twoLines, text({{twoLines, indented(30)}}));
    ASSERT_TRUE(level0);
    EXPECT_EQ(level0->attributesAt(0).paragraph.headIndent, 0);
    // The tab stop was at 30 + 10 = 40 and moves along with the indent, to 40 - 30 = 10.
    EXPECT_EQ(level0->attributesAt(0).paragraph.tabStops, QList<double>{10});
    // Style 100 contributes nothing; 99 does.
    EXPECT_EQ(AppleNotesPasteboard::apply({{0, 7, 1, 100}}, twoLines, NoteText(twoLines)), NoteText(twoLines));
    EXPECT_EQ(headIndents(AppleNotesPasteboard::apply({{0, 7, 1, 99}}, twoLines, NoteText(twoLines))), (QList<double>{22, 22}));
    // Two levels in one paragraph: nothing; equal levels: once.
    EXPECT_FALSE(AppleNotesPasteboard::apply({{0, 2, 1, 0}, {2, 5, 2, 0}}, twoLines, NoteText(twoLines)));
    // Both runs lie in the first paragraph, which gets 22 and not 44. No run reaches the second
    // paragraph, so it stays at 0.
    EXPECT_EQ(headIndents(AppleNotesPasteboard::apply({{0, 2, 1, 0}, {2, 2, 1, 0}}, twoLines, NoteText(twoLines))), (QList<double>{22, 0}));
    // Other characters: nothing.
    EXPECT_FALSE(AppleNotesPasteboard::apply(levels12, twoLines, NoteText(QStringLiteral("one\ntwo!"))));
    // A list paragraph keeps its style.
    NoteAttributes listed;
    listed.paragraph.lists = {NoteTextList{NoteTextList::Kind::disc, 1, 7}};
    // Compares the whole text with its attributes: level 3 would give 66 points, but nothing about
    // the list paragraph may change.
    EXPECT_EQ(AppleNotesPasteboard::apply({{0, 7, 3, 0}}, twoLines, text({{twoLines, listed}})), text({{twoLines, listed}}));
}
