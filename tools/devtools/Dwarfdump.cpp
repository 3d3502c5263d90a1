// dwarfdump --uuid PATH…: the identity of each binary, taken from its ELF build id (the first 16
// bytes, shaped like a UUID). A ".dSYM" folder stands for the files in its Contents/Resources/DWARF.
//   UUID: 01234567-89AB-CDEF-0123-456789ABCDEF (x86_64) /path/to/file
#include "StandIn.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <optional>

namespace standin {

namespace {

// Prints one UUID line per binary, read straight from the ELF headers and notes. The command
// collects paths from its arguments, expands each folder into the files it holds, and maps each
// file into memory. A bounds-checked view of that mapping is then searched for a GNU build id,
// first through the section headers and then through the program headers. Failures travel back as
// an empty result plus an error text, so one bad file is reported and the rest are still handled.
constexpr quint32 noteSection = 7;  // SHT_NOTE
constexpr quint32 noteSegment = 4;  // PT_NOTE
constexpr quint32 gnuBuildId = 3;   // NT_GNU_BUILD_ID

struct ElfIdentity {
    QByteArray buildId;
    QString architecture;
};

// Bounds-checked reads of a file image in either byte order.
class Image {
public:
    // Holds only a pointer, so the mapping must outlive the object.
    Image(const uchar *data, quint64 size, bool bigEndian) : m_data(data), m_size(size), m_bigEndian(bigEndian) {}

    // Subtracts instead of adding, so a huge offset or length cannot wrap around. With size 100,
    // offset 96 and length 8, 8 <= 4 fails.
    bool has(quint64 offset, quint64 length) const { return offset <= m_size && length <= m_size - offset; }
    // Does no bounds check itself, so callers establish the range first. The most significant byte
    // is taken first: little-endian 3E 00 is read as 00, then 3E, giving 62.
    quint64 read(quint64 offset, int bytes) const
    {
        quint64 value = 0;
        for (int i = 0; i < bytes; ++i) {
            const quint64 byte = m_data[offset + static_cast<quint64>(m_bigEndian ? i : bytes - 1 - i)];
            value = (value << 8) | byte;
        }
        return value;
    }
    QByteArray bytes(quint64 offset, quint64 length) const
    {
        // This constructor copies, so the result stays valid after the file is unmapped.
        return QByteArray(reinterpret_cast<const char *>(m_data + offset), static_cast<qsizetype>(length));
    }

private:
    const uchar *m_data;
    quint64 m_size;
    bool m_bigEndian;
};

// Rounds up to a multiple of alignment, which must not be zero: 529 with 4 gives 532 / 4 * 4 =
// 532.
quint64 alignUp(quint64 value, quint64 alignment) { return (value + alignment - 1) / alignment * alignment; }

// The GNU build id among the notes in [offset, offset + size).
std::optional<QByteArray> buildIdInNotes(const Image &image, quint64 offset, quint64 size, quint64 alignment)
{
    if (!image.has(offset, size)) return std::nullopt;
    // Anything but 8 counts as 4, which also keeps a stored 0 out of the division in alignUp.
    alignment = alignment == 8 ? 8 : 4;
    const quint64 end = offset + size;
    quint64 at = offset;
    // A note starts with three 4-byte words: name size, descriptor size and type.
    while (at + 12 <= end) {
        const quint64 nameSize = image.read(at, 4);
        const quint64 descSize = image.read(at + 4, 4);
        const quint64 type = image.read(at + 8, 4);
        const quint64 name = at + 12;
        const quint64 desc = alignUp(name + nameSize, alignment);
        // The first test keeps end - desc from wrapping. A note that overruns its range ends the
        // search of this range only; the caller goes on to the next header.
        if (desc > end || descSize > end - desc) return std::nullopt;
        // The name size counts the terminating null, hence the explicit length 4. The check above
        // already proved that these four bytes lie inside the range.
        if (type == gnuBuildId && nameSize == 4 && image.bytes(name, 4) == QByteArray("GNU\0", 4) && descSize > 0)
            return image.bytes(desc, descSize);
        at = alignUp(desc + descSize, alignment);
    }
    return std::nullopt;
}

QString architectureName(quint64 machine)
{
    switch (machine) {
    case 62: return QStringLiteral("x86_64");
    case 183: return QStringLiteral("arm64");
    case 3: return QStringLiteral("i386");
    case 40: return QStringLiteral("arm");
    default: return QStringLiteral("unknown");
    }
}

// Reads the ELF64 headers itself: the notes of the sections, else those of the program headers.
std::optional<ElfIdentity> readIdentity(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return std::nullopt;
    }
    const quint64 size = static_cast<quint64>(file.size());
    // The mapping lasts as long as the local QFile, so nothing returned may point into it.
    const uchar *data = size > 0 ? file.map(0, file.size()) : nullptr;
    // 64 bytes is the full ELF64 header, which lets the fixed-offset header reads below go
    // unchecked. The literal is split because E would otherwise be read as part of the hex escape.
    if (!data || size < 64 || QByteArray(reinterpret_cast<const char *>(data), 4) != QByteArray("\x7f" "ELF", 4)) {
        *error = QStringLiteral("The file was not recognized as a valid object file");
        return std::nullopt;
    }
    // Byte 4 is the class, 2 for 64-bit; byte 5 is the byte order, 1 for little-endian and 2 for
    // big-endian.
    if (data[4] != 2 || (data[5] != 1 && data[5] != 2)) {
        *error = QStringLiteral("Only 64-bit ELF files are supported");
        return std::nullopt;
    }
    const Image image(data, size, data[5] == 2);
    ElfIdentity identity;
    identity.architecture = architectureName(image.read(18, 2));

    const quint64 sectionsAt = image.read(40, 8);
    const quint64 sectionEntry = image.read(58, 2);
    quint64 sectionCount = image.read(60, 2);
    // A count too large for the 16-bit field is stored as 0, with the real one in the size field
    // of section 0.
    if (sectionsAt != 0 && sectionCount == 0 && image.has(sectionsAt, 64)) sectionCount = image.read(sectionsAt + 32, 8); // extended numbering
    if (sectionsAt != 0 && sectionEntry >= 64) {
        // A table cut off by the end of the file is searched up to its last complete header.
        for (quint64 i = 0; i < sectionCount && image.has(sectionsAt + i * sectionEntry, 64); ++i) {
            const quint64 header = sectionsAt + i * sectionEntry;
            if (image.read(header + 4, 4) != noteSection) continue;
            if (auto id = buildIdInNotes(image, image.read(header + 24, 8), image.read(header + 32, 8), image.read(header + 48, 8))) {
                identity.buildId = *id;
                return identity;
            }
        }
    }
    // Reached when no section yielded an id, for example because the section headers were
    // stripped.
    const quint64 programAt = image.read(32, 8);
    const quint64 programEntry = image.read(54, 2);
    const quint64 programCount = image.read(56, 2);
    if (programAt != 0 && programEntry >= 56) {
        for (quint64 i = 0; i < programCount && image.has(programAt + i * programEntry, 56); ++i) {
            const quint64 header = programAt + i * programEntry;
            if (image.read(header, 4) != noteSegment) continue;
            if (auto id = buildIdInNotes(image, image.read(header + 8, 8), image.read(header + 32, 8), image.read(header + 48, 8))) {
                identity.buildId = *id;
                return identity;
            }
        }
    }
    *error = QStringLiteral("The file has no build id");
    return std::nullopt;
}

// The first 16 bytes of the build id as an upper-case UUID; a shorter id is padded with zeros.
QString uuidText(QByteArray id)
{
    // A 20-byte id loses its last 4 bytes here; the padding below then adds nothing.
    id = id.left(16);
    id.append(QByteArray(16 - id.size(), '\0'));
    const QString hex = QString::fromLatin1(id.toHex().toUpper());
    return hex.mid(0, 8) + QLatin1Char('-') + hex.mid(8, 4) + QLatin1Char('-') + hex.mid(12, 4) + QLatin1Char('-') + hex.mid(16, 4)
           + QLatin1Char('-') + hex.mid(20, 12);
}

QStringList binariesAt(const QString &path, QString *error)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        *error = QStringLiteral("No such file or directory");
        return {};
    }
    // Any folder is treated as a bundle, whatever its name ends in.
    if (!info.isDir()) return {path};
    const QDir dwarf(QDir(path).filePath(QStringLiteral("Contents/Resources/DWARF")));
    QStringList files;
    for (const QString &name : dwarf.entryList(QDir::Files, QDir::Name)) files.push_back(dwarf.filePath(name));
    if (files.isEmpty()) *error = QStringLiteral("No debug information files in the folder");
    return files;
}

} // namespace

int dwarfdump(const Call &call, const nlohmann::json &)
{
    bool uuid = false;
    QStringList paths;
    for (const QString &argument : call.arguments) {
        if (argument == QLatin1String("--uuid") || argument == QLatin1String("-u")) {
            uuid = true;
        } else if (argument.startsWith(QLatin1Char('-'))) {
            writeErr("error: unsupported option " + argument.toUtf8() + "\n");
            return 64;
        } else {
            paths.push_back(argument);
        }
    }
    if (!uuid || paths.isEmpty()) {
        writeErr("usage: dwarfdump --uuid <file or .dSYM>...\n");
        return 64;
    }
    int status = 0;
    for (const QString &path : paths) {
        QString error;
        const QStringList binaries = binariesAt(path, &error);
        // An empty list is the failure signal, and binariesAt sets the error text in each such
        // case.
        if (binaries.isEmpty()) {
            writeErr("error: " + path.toUtf8() + ": " + error.toUtf8() + "\n");
            status = 1;
        }
        for (const QString &binary : binaries) {
            const auto identity = readIdentity(binary, &error);
            if (!identity) {
                writeErr("error: " + binary.toUtf8() + ": " + error.toUtf8() + "\n");
                status = 1;
                continue;
            }
            // The three-argument arg() substitutes in one pass, so a "%1" inside a path is printed
            // as it stands.
            writeOut(QStringLiteral("UUID: %1 (%2) %3\n").arg(uuidText(identity->buildId), identity->architecture, binary).toUtf8());
        }
    }
    return status;
}

} // namespace standin
