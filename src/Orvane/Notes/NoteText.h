#pragma once
#include <QtCore/QList>
#include <QtCore/QMetaType>
#include <QtCore/QString>
#include <QtCore/QStringView>

#include <optional>

namespace orvane {

// One text list of a note. Paragraphs belong to the same list when their lists share the identity.
struct NoteTextList {
    enum class Kind { disc, decimal };
    Kind kind = Kind::disc;
    int start = 1;
    quint64 identity = 0;

    bool ordered() const { return kind == Kind::decimal; }
    // "•" for a bulleted list, "12." for item 12 of a numbered one.
    QString marker(qint64 item) const;
    // Lists are told apart by identity alone; kind and start come with it.
    bool operator==(const NoteTextList &other) const { return identity == other.identity && kind == other.kind && start == other.start; }

    // A fresh identity, unique in this process.
    static quint64 newIdentity();
};

enum class NoteAlignment { natural, left, center, right, justified };

// The paragraph attributes a note keeps: indentation, tab stops (left-aligned, in points), alignment,
// spacing after the paragraph and the text lists from outermost to innermost.
struct NoteParagraph {
    double firstLineHeadIndent = 0;
    double headIndent = 0;
    QList<double> tabStops;
    NoteAlignment alignment = NoteAlignment::natural;
    double paragraphSpacing = 0;
    QList<NoteTextList> lists;

    bool isDefault() const { return *this == NoteParagraph{}; }
    bool operator==(const NoteParagraph &) const = default;
};

// The note attribute set of one run: its font (family, size and the bold and italic traits), underline,
// strike-out, link and paragraph. An empty family is the system font; a note's plain text is the system
// font of 13 points. Colours, shadows and every other attribute never get here.
struct NoteAttributes {
    QString family;
    double pointSize = 13;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    QString link;
    NoteParagraph paragraph;

    bool operator==(const NoteAttributes &) const = default;
};

struct NoteRun {
    QString text;
    NoteAttributes attributes;
    bool operator==(const NoteRun &) const = default;
};

// A note's text with its runs; paragraphs end at "\n" and the newline carries the paragraph's attributes.
class NoteText {
public:
    NoteText() = default;
    explicit NoteText(const QString &text, const NoteAttributes &attributes = {});

    const QList<NoteRun> &runs() const { return m_runs; }
    QString string() const;
    qsizetype length() const;
    // No run is ever empty.
    bool isEmpty() const { return m_runs.isEmpty(); }

    // Appends text; merges it into the last run when the attributes are equal. Empty text is ignored.
    void append(const QString &text, const NoteAttributes &attributes);
    void append(const NoteText &other);
    // The characters from `start` (UTF-16 units), `length` of them.
    NoteText mid(qsizetype start, qsizetype length) const;
    // The attributes of the character at `position`, or the base attributes past the end.
    NoteAttributes attributesAt(qsizetype position) const;
    // Replaces characters with other text (no merging across the seams beyond append's).
    void replace(qsizetype start, qsizetype length, const NoteText &with);
    // Sets the paragraph of every character in [start, start + length).
    void setParagraph(qsizetype start, qsizetype length, const NoteParagraph &paragraph);
    // Applies `change` to the attributes of every character in [start, start + length).
    template <typename Change>
    void change(qsizetype start, qsizetype length, Change change);

    bool operator==(const NoteText &) const = default;

private:
    QList<NoteRun> m_runs;
};

template <typename Change>
void NoteText::change(qsizetype start, qsizetype length, Change change)
{
    NoteText result;
    qsizetype at = 0;
    for (const NoteRun &run : m_runs) {
        const qsizetype end = at + run.text.size();
        const qsizetype from = std::clamp(start - at, qsizetype(0), run.text.size());
        const qsizetype to = std::clamp(start + length - at, qsizetype(0), run.text.size());
        result.append(run.text.left(from), run.attributes);
        if (to > from) {
            NoteAttributes changed = run.attributes;
            change(changed);
            result.append(run.text.mid(from, to - from), changed);
        }
        result.append(run.text.mid(to), run.attributes);
        at = end;
    }
    *this = std::move(result);
}

// Reads the attributes at positions that never go back, in one pass over the runs: a walk over every
// paragraph of a long note stays linear.
class NoteRunCursor {
public:
    explicit NoteRunCursor(const NoteText &text) : m_runs(text.runs()) {}
    // The attributes of the character at `position` (not before the last position asked), or the base
    // attributes past the end.
    const NoteAttributes &at(qsizetype position);

private:
    const QList<NoteRun> &m_runs;
    qsizetype m_index = 0;
    qsizetype m_start = 0; // where run m_index starts
    NoteAttributes m_base;
};

// Paragraph ranges of a string: [start, end) with the newline included.
struct NoteParagraphRange {
    qsizetype start = 0;
    qsizetype length = 0;
};
QList<NoteParagraphRange> noteParagraphs(QStringView text);
// The paragraph holding `position` (the last paragraph when past the end).
NoteParagraphRange noteParagraphAt(QStringView text, qsizetype position);

} // namespace orvane

Q_DECLARE_METATYPE(orvane::NoteTextList)
Q_DECLARE_METATYPE(orvane::NoteAttributes)
Q_DECLARE_METATYPE(orvane::NoteParagraph)
