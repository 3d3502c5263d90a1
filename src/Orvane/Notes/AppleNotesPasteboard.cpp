/*
 * Reads a note from a binary property list and carries its paragraph indents over to a NoteText.
 * read() decodes the list with BinaryPlist, follows the keyed archive's references through
 * "$objects" to the note's bytes, and has noteFrom() decode these as protobuf fields into a text
 * and runs. Malformed bytes throw Invalid at whatever depth they are found, and the two public
 * readers turn that into an empty optional. apply() is a separate step that takes such runs
 * together with the text they were measured on.
 */
#include "Orvane/Notes/AppleNotesPasteboard.h"

#include <QtCore/QHash>
#include <QtCore/QMap>
#include <QtCore/QStringDecoder>

#include <cmath>
#include <cstring>
#include <memory>

namespace orvane::AppleNotesPasteboard {

// A linear search in which the first of several equal keys wins. Null means the key is absent,
// which is also the answer for a value without entries. The pointer is valid only while this
// dictionary keeps the item.
const PlistValue *PlistValue::value(const QString &key) const
{
    for (const auto &[name, item] : entries) {
        if (name == key) return item.get();
    }
    return nullptr;
}

namespace {

struct Invalid {};

// Does no bounds check: the caller must have made sure that the bytes exist and that size is at
// most 8. The bytes 01 2C give 300.
quint64 bigEndian(const QByteArray &data, qsizetype at, int size)
{
    quint64 value = 0;
    for (int i = 0; i < size; ++i) value = (value << 8) | uchar(data[at + i]);
    return value;
}

// Decodes only the objects reachable from the top one, each at most once. It keeps a reference to
// the data, which must outlive the reader; the decoded values hold their own copies.
class BinaryPlist {
public:
    explicit BinaryPlist(const QByteArray &data) : m_data(data) {}

    std::shared_ptr<const PlistValue> read()
    {
        if (m_data.size() < 8 + 32 || !m_data.startsWith("bplist00")) throw Invalid{};
        const qsizetype trailer = m_data.size() - 32;
        m_offsetSize = uchar(m_data[trailer + 6]);
        m_refSize = uchar(m_data[trailer + 7]);
        const quint64 count = bigEndian(m_data, trailer + 8, 8);
        const quint64 top = bigEndian(m_data, trailer + 16, 8);
        const quint64 table = bigEndian(m_data, trailer + 24, 8);
        if (m_offsetSize < 1 || m_offsetSize > 8 || m_refSize < 1 || m_refSize > 8) throw Invalid{};
        if (count == 0 || top >= count || table < 8 || table >= quint64(trailer)) throw Invalid{};
        // Dividing avoids the overflow that count * m_offsetSize could have. With the trailer at
        // 68, the table at 50 and 2-byte offsets, at most 9 objects are accepted. This also bounds
        // the two resizes below and lets offsetOf() read the table unchecked.
        if (count > quint64(trailer - table) / m_offsetSize) throw Invalid{};
        m_table = qsizetype(table);
        m_count = qsizetype(count);
        m_nodes.resize(m_count);
        m_state.resize(m_count);
        return object(qsizetype(top), 0);
    }

private:
    qsizetype offsetOf(qsizetype index) const
    {
        const quint64 offset = bigEndian(m_data, m_table + index * m_offsetSize, m_offsetSize);
        if (offset < 8 || offset >= quint64(m_table)) throw Invalid{};
        return qsizetype(offset);
    }

    // Objects must end before the offset table. The length is compared first and then subtracted,
    // so at + length is never formed and cannot overflow.
    void need(qsizetype at, qsizetype length) const
    {
        if (at < 0 || length < 0 || length > m_table || at > m_table - length) throw Invalid{};
    }

    // A low nibble up to 14 is the length itself; 15 says that an integer object with the length
    // follows. After the marker 5F, the bytes 10 14 mean a one-byte integer, 20, and at moves on
    // by 2 to the first content byte. Capping the length at the table offset keeps the products
    // formed by the callers small.
    qsizetype lengthAt(qsizetype &at, int nibble) const
    {
        if (nibble != 0xF) return nibble;
        need(at, 1);
        const uchar marker = uchar(m_data[at]);
        if ((marker >> 4) != 0x1 || (marker & 0xF) > 3) throw Invalid{};
        const int size = 1 << (marker & 0xF);
        need(at + 1, size);
        const quint64 length = bigEndian(m_data, at + 1, size);
        at += 1 + size;
        if (length > quint64(m_table)) throw Invalid{};
        return qsizetype(length);
    }

    qsizetype reference(qsizetype at) const
    {
        need(at, m_refSize);
        const quint64 index = bigEndian(m_data, at, m_refSize);
        if (index >= quint64(m_count)) throw Invalid{};
        return qsizetype(index);
    }

    // Depth-first decoding, where m_state tells a finished object from one still on the call
    // stack. A finished one is handed out again as the same shared value, so many references to
    // one object cost no repeated work. The depth limit protects the call stack from long chains
    // that contain no cycle.
    std::shared_ptr<const PlistValue> object(qsizetype index, int depth)
    {
        if (depth > maximumDepth) throw Invalid{};
        if (m_state[index] == 2) return m_nodes[index];
        if (m_state[index] == 1) throw Invalid{}; // a reference back into itself
        m_state[index] = 1;
        auto value = std::make_shared<PlistValue>();
        qsizetype at = offsetOf(index);
        need(at, 1);
        const uchar marker = uchar(m_data[at++]);
        const int high = marker >> 4, low = marker & 0xF;
        switch (high) {
        case 0x0:
            if (marker == 0x08 || marker == 0x09) {
                value->type = PlistValue::Type::boolean;
                value->integer = marker == 0x09;
            } else if (marker != 0x00) {
                throw Invalid{};
            }
            break;
        case 0x1: {
            if (low > 3) throw Invalid{}; // 16-byte integers are not read
            const int size = 1 << low;
            need(at, size);
            value->type = PlistValue::Type::integer;
            // Only the 8-byte form can become negative; shorter ones are unsigned, so a single
            // byte FF is 255.
            value->integer = qint64(bigEndian(m_data, at, size));
            break;
        }
        case 0x2: {
            if (low != 2 && low != 3) throw Invalid{};
            const int size = 1 << low;
            need(at, size);
            value->type = PlistValue::Type::real;
            if (size == 4) {
                const quint32 bits = quint32(bigEndian(m_data, at, 4));
                float f;
                std::memcpy(&f, &bits, 4);
                value->real = f;
            } else {
                const quint64 bits = bigEndian(m_data, at, 8);
                std::memcpy(&value->real, &bits, 8);
            }
            break;
        }
        case 0x3: need(at, 8); value->type = PlistValue::Type::real; break;
        case 0x4: {
            const qsizetype length = lengthAt(at, low);
            need(at, length);
            value->type = PlistValue::Type::data;
            value->data = m_data.mid(at, length);
            break;
        }
        case 0x5: {
            const qsizetype length = lengthAt(at, low);
            need(at, length);
            value->type = PlistValue::Type::string;
            value->string = QString::fromLatin1(m_data.constData() + at, length);
            break;
        }
        case 0x6: {
            const qsizetype length = lengthAt(at, low);
            // Checked before doubling and before the string is resized, so a false length cannot
            // cause a large allocation. The units are UTF-16, and a surrogate pair stays two of
            // them.
            if (length > m_table / 2) throw Invalid{};
            need(at, length * 2);
            value->type = PlistValue::Type::string;
            value->string.resize(length);
            for (qsizetype i = 0; i < length; ++i) value->string[i] = QChar(char16_t(bigEndian(m_data, at + 2 * i, 2)));
            break;
        }
        case 0x8: {
            // The nibble is the byte count less one: 0x80 has one byte, 0x81 has two.
            const int size = low + 1;
            if (size > 8) throw Invalid{};
            need(at, size);
            value->type = PlistValue::Type::uid;
            value->integer = qint64(bigEndian(m_data, at, size));
            break;
        }
        case 0xA: {
            const qsizetype length = lengthAt(at, low);
            need(at, length * m_refSize);
            value->type = PlistValue::Type::array;
            for (qsizetype i = 0; i < length; ++i) value->items.push_back(object(reference(at + i * m_refSize), depth + 1));
            break;
        }
        case 0xD: {
            const qsizetype length = lengthAt(at, low);
            need(at, 2 * length * m_refSize);
            value->type = PlistValue::Type::dictionary;
            for (qsizetype i = 0; i < length; ++i) {
                const std::shared_ptr<const PlistValue> key = object(reference(at + i * m_refSize), depth + 1);
                if (key->type != PlistValue::Type::string) throw Invalid{};
                // All key references come first, then all values in the same order. With 3 entries
                // and 1-byte references, key 1 is at offset 1 and its value at offset 4.
                value->entries.push_back({key->string, object(reference(at + (length + i) * m_refSize), depth + 1)});
            }
            break;
        }
        default: throw Invalid{};
        }
        m_nodes[index] = value;
        m_state[index] = 2;
        return value;
    }

    const QByteArray &m_data;
    int m_offsetSize = 0, m_refSize = 0;
    qsizetype m_table = 0, m_count = 0;
    QList<std::shared_ptr<const PlistValue>> m_nodes;
    QList<char> m_state; // 0 unread, 1 being read, 2 read
};

// One protobuf field. Fixed-size payloads (wire types 1 and 5) are skipped and leave both
// optionals empty, so noteFrom() refuses them where it expects a value.
struct Field {
    quint64 number = 0;
    int wireType = 0;
    std::optional<quint64> integer;
    std::optional<QByteArray> bytes;
};

class Wire {
public:
    explicit Wire(const QByteArray &data) : m_data(data) {}

    // Seven bits per byte, lowest group first: AC 02 is 44 + (2 << 7) = 300. Nine bytes supply 63
    // bits, so the tenth may add only the last one; a larger value there would overflow.
    quint64 readVarint()
    {
        quint64 value = 0;
        for (int i = 0; i < 10; ++i) {
            if (m_offset >= m_data.size()) throw Invalid{};
            const uchar byte = uchar(m_data[m_offset++]);
            if (i == 9 && byte > 1) throw Invalid{};
            value |= quint64(byte & 0x7F) << (7 * i);
            if (!(byte & 0x80)) return value;
        }
        throw Invalid{};
    }

    // The count comes straight from the input, so it is compared unsigned with what is left before
    // it is narrowed to qsizetype.
    QByteArray readBytes(quint64 count)
    {
        if (count > quint64(m_data.size() - m_offset)) throw Invalid{};
        const QByteArray bytes = m_data.mid(m_offset, qsizetype(count));
        m_offset += qsizetype(count);
        return bytes;
    }

    static QList<Field> fields(const QByteArray &data)
    {
        Wire wire(data);
        QList<Field> result;
        while (wire.m_offset < data.size()) {
            if (result.size() >= maximumFields) throw Invalid{};
            const quint64 key = wire.readVarint();
            Field field;
            // The key 0x12 (18) is field 2 with wire type 2, a byte string. The largest number
            // allowed below is 2^29 - 1, protobuf's own limit.
            field.number = key >> 3;
            field.wireType = int(key & 7);
            if (field.number < 1 || field.number > 536870911) throw Invalid{};
            switch (field.wireType) {
            case 0: field.integer = wire.readVarint(); break;
            case 1: wire.readBytes(8); break;
            case 2: field.bytes = wire.readBytes(wire.readVarint()); break;
            case 5: wire.readBytes(4); break;
            default: throw Invalid{};
            }
            result.push_back(std::move(field));
        }
        return result;
    }

private:
    const QByteArray &m_data;
    qsizetype m_offset = 0;
};

// Uses field 2 (the text) and each field 5 (a run); in a run, field 1 is the length and field 2
// the style, whose fields 1 and 4 are the style value and the indent. Other numbers are ignored. A
// repeated single field is refused, not overwritten.
Note noteFrom(const QByteArray &message)
{
    const QList<Field> fields = Wire::fields(message);
    std::optional<QString> text;
    QList<QByteArray> runMessages;
    for (const Field &field : fields) {
        if (field.number == 2) {
            if (text || !field.bytes) throw Invalid{};
            QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            text = decoder.decode(*field.bytes);
            if (decoder.hasError()) throw Invalid{};
        } else if (field.number == 5) {
            if (!field.bytes) throw Invalid{};
            // Runs are only collected here, since the text may follow them in the message and
            // their lengths are checked against it.
            runMessages.push_back(*field.bytes);
        }
    }
    if (!text) throw Invalid{};
    Note note{*text, {}};
    qsizetype at = 0;
    for (const QByteArray &runMessage : runMessages) {
        std::optional<quint64> length;
        std::optional<QByteArray> style;
        for (const Field &field : Wire::fields(runMessage)) {
            if (field.number == 1) {
                if (length || !field.integer) throw Invalid{};
                length = field.integer;
            } else if (field.number == 2) {
                if (style || !field.bytes) throw Invalid{};
                style = field.bytes;
            }
        }
        // Runs follow one another without gaps, counted in UTF-16 units: lengths 2 and 3 over a
        // text of 5 start at 0 and 2. As at never passes the end, the subtraction cannot go
        // negative. After the loop the runs must cover the whole text.
        if (!length || *length < 1 || *length > quint64(note.text.size() - at)) throw Invalid{};
        Run run{at, qsizetype(*length), std::nullopt, std::nullopt};
        if (style) {
            std::optional<quint64> styleValue, indent;
            for (const Field &field : Wire::fields(*style)) {
                if (field.number == 1) {
                    if (styleValue || !field.integer) throw Invalid{};
                    styleValue = field.integer;
                } else if (field.number == 4) {
                    if (indent || !field.integer) throw Invalid{};
                    if (*field.integer > quint64(maximumIndent)) throw Invalid{};
                    indent = field.integer;
                }
            }
            run.indent = qint64(indent.value_or(0));
            // Protobuf sends a negative 32-bit value as a sign-extended 64-bit varint, so the low
            // 32 bits restore it: all ones become -1, which also stands for a style without a
            // value. A run with no style message keeps both optionals empty, and apply() passes
            // over it.
            run.style = styleValue ? qint32(quint32(*styleValue & 0xFFFFFFFFu)) : qint32(-1);
        }
        at += run.length;
        note.runs.push_back(run);
    }
    if (at != note.text.size()) throw Invalid{};
    return note;
}

// Follows a UID to its entry in "$objects". It accepts a null reference and returns null for
// anything that does not lead to a dictionary, so value() can be nested in the call unchecked.
const PlistValue *resolve(const PlistValue *reference, const PlistValue &objects)
{
    if (!reference || reference->type != PlistValue::Type::uid) return nullptr;
    if (reference->integer < 0 || reference->integer >= objects.items.size()) return nullptr;
    const PlistValue *object = objects.items[reference->integer].get();
    return object->type == PlistValue::Type::dictionary ? object : nullptr;
}

// Goes from the object's "$class" reference to that class's "$classname". A broken link gives an
// empty string, which matches none of the names read() compares with.
QString className(const PlistValue &object, const PlistValue &objects)
{
    const PlistValue *klass = resolve(object.value(QStringLiteral("$class")), objects);
    const PlistValue *name = klass ? klass->value(QStringLiteral("$classname")) : nullptr;
    return name && name->type == PlistValue::Type::string ? name->string : QString();
}

} // namespace

std::optional<PlistValue> readBinaryPropertyList(const QByteArray &data)
{
    try {
        BinaryPlist reader(data);
        // Copies the top value; its children are shared pointers and outlive the reader.
        return *reader.read();
    } catch (const Invalid &) {
        return std::nullopt;
    }
}

std::optional<Note> read(const QByteArray &data)
{
    // Both tests come before decoding, so oversized or foreign data costs no parsing.
    if (data.size() > maximumData || !data.startsWith("bplist00")) return std::nullopt;
    try {
        BinaryPlist reader(data);
        const std::shared_ptr<const PlistValue> top = reader.read();
        if (top->type != PlistValue::Type::dictionary) return std::nullopt;
        const PlistValue *archiver = top->value(QStringLiteral("$archiver"));
        const PlistValue *version = top->value(QStringLiteral("$version"));
        const PlistValue *objects = top->value(QStringLiteral("$objects"));
        const PlistValue *topObject = top->value(QStringLiteral("$top"));
        if (!archiver || archiver->type != PlistValue::Type::string || archiver->string != QLatin1String("NSKeyedArchiver")) return std::nullopt;
        if (!version || version->type != PlistValue::Type::integer || version->integer != 100000) return std::nullopt;
        if (!objects || objects->type != PlistValue::Type::array || objects->items.size() > maximumObjects) return std::nullopt;
        if (!topObject || topObject->type != PlistValue::Type::dictionary) return std::nullopt;
        const PlistValue *root = resolve(topObject->value(QStringLiteral("root")), *objects);
        if (!root || className(*root, *objects) != QLatin1String("ICNotePasteboardData")) return std::nullopt;
        const PlistValue *data = resolve(root->value(QStringLiteral("attributedStringData")), *objects);
        if (!data) return std::nullopt;
        const QString dataClass = className(*data, *objects);
        if (dataClass != QLatin1String("NSData") && dataClass != QLatin1String("NSMutableData")) return std::nullopt;
        const PlistValue *bytes = data->value(QStringLiteral("NS.data"));
        if (!bytes || bytes->type != PlistValue::Type::data || bytes->data.size() > maximumData) return std::nullopt;
        return noteFrom(bytes->data);
    } catch (const Invalid &) {
        return std::nullopt;
    }
}

std::optional<NoteText> apply(const QList<Run> &runs, const QString &noteText, const NoteText &text)
{
    const QString string = text.string();
    // Run locations are offsets into noteText, so they mean nothing in a string that differs.
    if (string != noteText) return std::nullopt;
    QMap<qsizetype, std::pair<qsizetype, qint64>> levels; // paragraph start → (length, level)
    for (const Run &run : runs) {
        if (!run.style || !run.indent || *run.style > 99) continue;
        qsizetype at = run.location;
        const qsizetype end = run.location + run.length;
        // A run may cover several paragraphs or part of one, so the walk jumps from paragraph to
        // paragraph. A length of zero would stop it from advancing. Runs that give one paragraph
        // different indents make the whole call fail.
        while (at < end && at < string.size()) {
            const NoteParagraphRange paragraph = noteParagraphAt(string, at);
            if (paragraph.length < 1) return std::nullopt;
            const auto known = levels.constFind(paragraph.start);
            if (known != levels.cend() && known->second != *run.indent) return std::nullopt;
            levels.insert(paragraph.start, {paragraph.length, *run.indent});
            at = paragraph.start + paragraph.length;
        }
    }
    if (levels.isEmpty()) return text;
    // Measures the width of one level from the paragraphs already indented. Level 2 at 56 gives
    // 28, and level 1 at 28.2 agrees with it; level 1 at 36 is more than 0.25 off, and then 22 is
    // used for all. Lists, differing first lines and widths outside 1 to 144 do not count.
    std::optional<double> unit;
    bool consistent = true;
    for (auto it = levels.cbegin(); it != levels.cend(); ++it) {
        if (it->second < 1) continue;
        const NoteParagraph p = text.attributesAt(it.key()).paragraph;
        if (!p.lists.isEmpty() || p.firstLineHeadIndent != p.headIndent || p.headIndent <= 0) continue;
        const double measured = p.headIndent / double(it->second);
        if (!std::isfinite(measured) || measured < 1 || measured > 144) continue;
        if (!unit) unit = measured;
        else if (std::abs(measured - *unit) > 0.25) consistent = false;
    }
    const double step = unit && consistent ? *unit : 22;
    NoteText result = text;
    for (auto it = levels.cbegin(); it != levels.cend(); ++it) {
        NoteParagraph p = text.attributesAt(it.key()).paragraph;
        if (!p.lists.isEmpty()) continue;
        const double target = double(it->second) * step;
        // The whole paragraph moves, so a hanging first line keeps its distance: level 2 at step
        // 28 has the target 56, which takes a head indent of 20 to 56, a first line at 10 to 46
        // and a tab stop at 40 to 76. Level 0 moves back to 0, and stops are held at 0 or above.
        const double shift = target - p.headIndent;
        p.firstLineHeadIndent += shift;
        p.headIndent = target;
        for (double &stop : p.tabStops) stop = std::max(0.0, stop + shift);
        result.setParagraph(it.key(), it->first, p);
    }
    return result;
}

} // namespace orvane::AppleNotesPasteboard
