#pragma once
// The pieces of a support report: the description text built from the report form and the ZIP archive
// that carries the exported log.
#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace orvane::DiagnosticSubmission {

inline constexpr int descriptionLimit = 4'000; // UTF-16 code units
inline constexpr int emailCharacterLimit = 254;
inline constexpr auto archiveEntryName = "Orvane.log";

struct Description {
    QString text;
    std::optional<QString> email; // present only when the address is valid

    bool operator==(const Description &) const = default;
};

// The text sent with a report and the reply address to send on its own.
Description description(const QString &name, const QString &email, const QString &details);
// Whether the trimmed address passes the check.
bool isValidEmail(const QString &trimmedEmail);
// The text cut to the description limit, never inside a character.
QString limited(const QString &text);

// A ZIP archive with the single entry "Orvane.log" holding the log bytes unchanged.
QByteArray archive(const QByteArray &log);

// Stored entries, no extras, fixed 1980-01-01 stamp. Throws HarnessError for input the format's
// field widths cannot hold.
QByteArray zipArchive(const std::vector<std::pair<QString, QByteArray>> &entries);
// The checksum of ZIP and IEEE 802.3.
std::uint32_t crc32(const QByteArray &bytes);

} // namespace orvane::DiagnosticSubmission
