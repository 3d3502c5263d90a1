/*
 * Turns NUL-separated status output into a snapshot in one pass. The bytes are checked as UTF-8
 * before decoding, because decoding would quietly put replacement characters into paths. Header
 * records fill the branch fields, while file records append to the changes in the order they
 * arrive. A malformed file record or an unknown kind throws, so the caller never gets a partly
 * filled snapshot; a malformed ahead or behind count is merely read as 0.
 */
#include "OrvaneHarnessCore/Git/GitStatusParsing.h"

#include "Platform/Characters.h"
#include "Platform/HarnessError.h"
#include "Platform/Utf8.h"


namespace orvane {

namespace {

const QString unsupportedRecord = QStringLiteral("Git returned an unsupported status record.");

[[noreturn]] void fail(const QString &sentence)
{
    throw platform::HarnessError(sentence);
}

bool isUtf8Text(const QByteArray &bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const auto *end = p + bytes.size();
    // Moves on by whole sequences and stops at the first invalid one. Empty input passes, and
    // parseStatus then returns the empty snapshot.
    while (p < end) {
        const platform::Utf8Sequence sequence = platform::scanUtf8(p, end);
        if (!sequence.valid) return false;
        p += sequence.length;
    }
    return true;
}

// A count after its sign: decimal digits only, so a second sign ("+-3") reads as 0 like any other
// malformed count and no count is ever negative.
std::int64_t count(const QString &piece)
{
    bool ok = false;
    // Drops the sign without looking at it: "+3" and "-3" both give 3. With no digits left, or too
    // many for 64 bits, the conversion fails and the count is 0.
    const QString digits = piece.mid(1);
    for (QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return 0;
    }
    const qlonglong value = digits.toLongLong(&ok);
    return ok ? value : 0;
}

// At most `limit` fields: splitting stops after limit - 1 spaces, so the last keeps the rest.
QStringList splitFields(const QString &record, int limit)
{
    QStringList fields;
    qsizetype start = 0;
    // With limit 3, "1 a b c" becomes "1", "a" and "b c". A record with too few spaces yields
    // fewer fields, which the caller detects by their number.
    while (fields.size() < limit - 1) {
        const qsizetype space = record.indexOf(QLatin1Char(' '), start);
        if (space < 0) break;
        fields.push_back(record.mid(start, space - start));
        start = space + 1;
    }
    fields.push_back(record.mid(start));
    return fields;
}

} // namespace

GitSnapshot parseStatus(const QByteArray &output)
{
    if (!isUtf8Text(output)) fail(QStringLiteral("This repository has a path that is not valid UTF-8. Use a terminal for that path."));
    // Splitting at NUL leaves spaces and line breaks inside paths intact. The NUL that ends the
    // last record produces one empty string, which the loop skips.
    const QStringList records = QString::fromUtf8(output).split(QChar(0), Qt::KeepEmptyParts);

    GitSnapshot snapshot = GitSnapshot::empty();
    for (qsizetype at = 0; at < records.size(); ++at) {
        const QString &record = records.at(at);
        if (record.startsWith(QLatin1String("# branch.head "))) {
            const QString value = record.mid(14);
            snapshot.branch = value == QLatin1String("(detached)") ? std::nullopt : std::optional(value);
        } else if (record.startsWith(QLatin1String("# branch.oid "))) {
            const QString value = record.mid(13);
            snapshot.head = value == QLatin1String("(initial)") ? std::nullopt : std::optional(value);
        } else if (record.startsWith(QLatin1String("# branch.upstream "))) {
            snapshot.upstream = record.mid(18);
        } else if (record.startsWith(QLatin1String("# branch.ab "))) {
            const QStringList pieces = record.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            // "# branch.ab +1 -2" has four pieces and gives ahead 1, behind 2. Any other shape
            // leaves both counts as they were.
            if (pieces.size() != 4) continue;
            snapshot.ahead = count(pieces.at(2));
            snapshot.behind = count(pieces.at(3));
        } else if (record.startsWith(QLatin1String("? "))) {
            // An untracked record has no XY codes, so "." stands in for both sides.
            snapshot.changes.push_back(GitChange::make(record.mid(2), QStringLiteral("."), QStringLiteral("."), true));
        } else if (record.isEmpty()) {
            // Has to be handled before the next branch, which reads the record's first character.
            continue;
        } else if (const QChar kind = record.at(0); kind == QLatin1Char('1') || kind == QLatin1Char('2') || kind == QLatin1Char('u')) {
            // The path is the last field of each kind, so its number of fields is also the split
            // limit. In "1 .M N... 100644 100644 100644 <hash> <hash> my file" the ninth field is
            // "my file", with its space kept.
            const int fieldCount = kind == QLatin1Char('1') ? 9 : kind == QLatin1Char('2') ? 10 : 11;
            const QStringList fields = splitFields(record, fieldCount);
            if (fields.size() != fieldCount) fail(unsupportedRecord);
            const QStringList xy = platform::characters(fields.at(1));
            // Exactly two characters, the index state and then the working tree state, so both
            // lookups below stay in range.
            if (xy.size() != 2) fail(unsupportedRecord);
            GitChange change = GitChange::make(fields.last(), xy.at(0), xy.at(1), false);
            change.conflict = kind == QLatin1Char('u');
            // This field is "N..." for an ordinary file and starts with "S" for a submodule.
            change.submodule = fields.at(2).startsWith(QLatin1Char('S'));
            if (kind == QLatin1Char('2')) {
                // The next record is the source path, never a record of its own.
                if (at + 1 >= records.size() || records.at(at + 1).isEmpty()) fail(QStringLiteral("Git returned an incomplete rename record."));
                // Advancing the loop's own index consumes the source path; a path such as "? x"
                // would otherwise be read as an untracked file.
                change.originalPath = records.at(++at);
            }
            snapshot.changes.push_back(std::move(change));
        } else if (record.startsWith(QLatin1String("# ")) || record.startsWith(QLatin1String("! "))) {
            // Headers without a use here and ignored files are skipped. This test must stay below
            // the specific "# branch." ones, or it would swallow them.
            continue;
        } else {
            fail(QStringLiteral("Git returned an unsupported status record. Refresh with a supported Git version."));
        }
    }
    return snapshot;
}

} // namespace orvane
