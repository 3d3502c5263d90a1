/*
 * Builds both parts of a support report in memory: the description text and a ZIP archive around
 * the log. For the text, the form's fields are trimmed, the address is checked, and the joined
 * parts pass through the length cut last. For the archive, each entry's header and bytes go to one
 * buffer while the matching directory records gather in a second, which is appended once the
 * entries are done. Entries are stored uncompressed, and a length too large for its header field
 * throws.
 */
#include "OrvaneHarnessCore/Diagnostics/DiagnosticSubmission.h"

#include "Platform/Characters.h"
#include "Platform/HarnessError.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QTextBoundaryFinder>

#include <array>
#include <limits>

namespace orvane::DiagnosticSubmission {

namespace {

constexpr quint16 versionNeeded = 20;
// Packed as (year - 1980) << 9 | month << 5 | day, so 0 + 32 + 1 = 33. A plain zero would name
// month 0 and day 0.
constexpr quint16 dosDate1980 = 33; // 1980-01-01

// Writes low byte first whatever the host's order: u32(0x04034B50) appends 50 4B 03 04. It holds a
// reference, so the buffer must outlive it and may be appended to directly in between.
class LittleEndian {
public:
    explicit LittleEndian(QByteArray &out) : m_out(out) {}
    LittleEndian &u16(quint16 value)
    {
        m_out.append(char(value & 0xFF)).append(char(value >> 8));
        return *this;
    }
    LittleEndian &u32(quint32 value)
    {
        for (int shift = 0; shift < 32; shift += 8) m_out.append(char((value >> shift) & 0xFF));
        return *this;
    }

private:
    QByteArray &m_out;
};

// The field's maximum itself still fits: 65535 passes for quint16 and 65536 throws. A plain cast
// would wrap and leave headers that disagree with the data.
template <typename Field>
Field checkedField(qint64 value, const char *what)
{
    if (value < 0 || quint64(value) > std::numeric_limits<Field>::max())
        throw platform::HarnessError(QStringLiteral("The archive cannot hold %1.").arg(QString::fromLatin1(what)));
    return Field(value);
}

const std::array<std::uint32_t, 256> &crcTable()
{
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    return table;
}

} // namespace

bool isValidEmail(const QString &trimmedEmail)
{
    static const QRegularExpression pattern(QStringLiteral("^[^\\s@]{1,64}@[^\\s@]{1,253}\\.[^\\s@]{2,}$"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    // The character count first: a long text never reaches the pattern.
    if (platform::leadingCharacters(trimmedEmail, emailCharacterLimit).size() != trimmedEmail.size()) return false;
    return pattern.match(trimmedEmail).hasMatch();
}

Description description(const QString &name, const QString &email, const QString &details)
{
    const QString trimmedName = name.trimmed();
    const QString trimmedEmail = email.trimmed();
    const QString trimmedDetails = details.trimmed();
    const bool valid = isValidEmail(trimmedEmail);

    QStringList parts;
    if (!trimmedName.isEmpty()) parts.push_back(trimmedName + QLatin1Char(':'));
    if (!trimmedDetails.isEmpty()) parts.push_back(trimmedDetails);
    // A mistyped address stays readable in the text instead of being lost: "N", "Crash" and "n@"
    // give "N: Crash (Email: n@)". A valid one is left out here and returned separately.
    if (!valid && !trimmedEmail.isEmpty()) parts.push_back(QStringLiteral("(Email: ") + trimmedEmail + QLatin1Char(')'));
    return Description{limited(parts.join(QLatin1Char(' '))), valid ? std::optional(trimmedEmail) : std::nullopt};
}

QString limited(const QString &text)
{
    if (text.size() <= descriptionLimit) return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // Ends on the last boundary within the limit. If a surrogate pair would span units 3999 to
    // 4001, the text keeps 3999 units.
    qsizetype end = 0;
    while (finder.toNextBoundary() >= 0 && finder.position() <= descriptionLimit) end = finder.position();
    return text.left(end);
}

QByteArray archive(const QByteArray &log)
{
    return zipArchive({{QString::fromLatin1(archiveEntryName), log}});
}

QByteArray zipArchive(const std::vector<std::pair<QString, QByteArray>> &entries)
{
    const auto count = checkedField<quint16>(qint64(entries.size()), "that many entries");
    QByteArray out;
    QByteArray directory;
    LittleEndian local(out);
    LittleEndian central(directory);
    for (const auto &[name, bytes] : entries) {
        const QByteArray utf8 = name.toUtf8();
        const auto nameLength = checkedField<quint16>(utf8.size(), "so long a name");
        const auto size = checkedField<quint32>(bytes.size(), "so large an entry");
        // Taken before the local header is appended, because the directory record must point at
        // that header's first byte.
        const auto offset = checkedField<quint32>(out.size(), "so large a content");
        const std::uint32_t checksum = crc32(bytes);

        local.u32(0x04034B50).u16(versionNeeded).u16(0).u16(0).u16(0).u16(dosDate1980).u32(checksum).u32(size).u32(size);
        local.u16(nameLength).u16(0);
        out.append(utf8).append(bytes);

        central.u32(0x02014B50).u16(versionNeeded).u16(versionNeeded).u16(0).u16(0).u16(0).u16(dosDate1980);
        central.u32(checksum).u32(size).u32(size).u16(nameLength).u16(0).u16(0).u16(0).u16(0).u32(0).u32(offset);
        directory.append(utf8);
    }
    // Must be read before the directory is appended. For "Orvane.log" with 5 bytes it is 30 + 10 +
    // 5 = 45, and the directory takes 46 + 10 = 56.
    const auto directoryOffset = checkedField<quint32>(out.size(), "so large a content");
    const auto directorySize = checkedField<quint32>(directory.size(), "so large a directory");
    out.append(directory);
    local.u32(0x06054B50).u16(0).u16(0).u16(count).u16(count).u32(directorySize).u32(directoryOffset).u16(0);
    return out;
}

std::uint32_t crc32(const QByteArray &bytes)
{
    const auto &table = crcTable();
    // Starting from all ones makes leading zero bytes change the result; with the final inversion,
    // empty input gives 0.
    std::uint32_t c = 0xFFFFFFFFu;
    for (const char byte : bytes) c = table[(c ^ std::uint8_t(byte)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

} // namespace orvane::DiagnosticSubmission
