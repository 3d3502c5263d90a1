#pragma once
#include "Orvane/Notes/NoteText.h"

#include <QtCore/QByteArray>

#include <memory>
#include <optional>

namespace orvane::AppleNotesPasteboard {

inline constexpr qsizetype maximumData = 4 * 1024 * 1024;
inline constexpr qsizetype maximumObjects = 10000;
inline constexpr qsizetype maximumFields = 100000;
inline constexpr int maximumIndent = 32;
inline constexpr int maximumDepth = 64;

// A value of a binary property list.
struct PlistValue {
    enum class Type { null, boolean, integer, real, data, string, uid, array, dictionary };
    Type type = Type::null;
    qint64 integer = 0; // also a boolean's value and a UID
    double real = 0;
    QByteArray data;
    QString string;
    QList<std::shared_ptr<const PlistValue>> items;                                 // an array
    QList<std::pair<QString, std::shared_ptr<const PlistValue>>> entries;           // a dictionary (string keys)
    const PlistValue *value(const QString &key) const;
};

struct Run {
    qsizetype location = 0;
    qsizetype length = 0;
    std::optional<qint64> indent; // both present exactly when the run has a paragraph style
    std::optional<qint32> style;
    bool operator==(const Run &) const = default;
};

struct Note {
    QString text;
    QList<Run> runs;
};

// The Notes app's flavour: a keyed archive (binary property list) holding a protocol-buffer note with the
// text and its paragraph runs. Nothing for anything malformed, oversized or unexpected.
std::optional<Note> read(const QByteArray &data);
// The runs' indentation levels applied to text of the same characters; nothing when the characters
// differ or the runs disagree about a paragraph.
std::optional<NoteText> apply(const QList<Run> &runs, const QString &noteText, const NoteText &text);

// The binary property list reader under the flavour, exposed for its own tests: a value tree, shared
// nodes for shared objects, depth and cycles bounded.
std::optional<PlistValue> readBinaryPropertyList(const QByteArray &data);

} // namespace orvane::AppleNotesPasteboard
