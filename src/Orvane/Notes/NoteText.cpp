/*
 * Keeps a note's text as a list of runs, stretches of characters that share one attribute set, and
 * cuts plain strings into paragraphs at newlines. The constructor and mid build their lists
 * through append, which skips empty text and merges equal neighbours; replace edits the list in
 * place and keeps that form itself. Equality compares the run lists, so notes with the same
 * characters and attributes are equal only while the form holds. Positions count UTF-16 units from
 * the start of the note.
 */
#include "Orvane/Notes/NoteText.h"

#include <atomic>

namespace orvane {

QString NoteTextList::marker(qint64 item) const
{
    if (kind == Kind::disc) return QStringLiteral("\u2022");
    // The number is printed as given; the list's `start` is not added here.
    return QString::number(item) + QLatin1Char('.');
}

quint64 NoteTextList::newIdentity()
{
    // Counting starts at 1, so a new list does not get the 0 of a default NoteTextList. The atomic
    // keeps identities distinct across threads.
    static std::atomic<quint64> next{1};
    return next.fetch_add(1);
}

NoteText::NoteText(const QString &text, const NoteAttributes &attributes) { append(text, attributes); }

QString NoteText::string() const
{
    QString result;
    result.reserve(length());
    for (const NoteRun &run : m_runs) result += run.text;
    return result;
}

qsizetype NoteText::length() const
{
    qsizetype total = 0;
    for (const NoteRun &run : m_runs) total += run.text.size();
    return total;
}

void NoteText::append(const QString &text, const NoteAttributes &attributes)
{
    if (text.isEmpty()) return;
    if (!m_runs.isEmpty() && m_runs.back().attributes == attributes) {
        m_runs.back().text += text;
        return;
    }
    m_runs.push_back({text, attributes});
}

void NoteText::append(const NoteText &other)
{
    for (const NoteRun &run : other.m_runs) append(run.text, run.attributes);
}

NoteText NoteText::mid(qsizetype start, qsizetype length) const
{
    NoteText result;
    qsizetype at = 0;
    const qsizetype end = start + length;
    for (const NoteRun &run : m_runs) {
        const qsizetype runEnd = at + run.text.size();
        // Runs that only touch the range are left out: for [2, 4) over "ab" and "cdef", the first
        // ends at 2 and is skipped, and the second gives "cd".
        if (runEnd > start && at < end) {
            const qsizetype from = std::max(start, at) - at;
            const qsizetype to = std::min(end, runEnd) - at;
            result.append(run.text.mid(from, to - from), run.attributes);
        }
        at = runEnd;
        if (at >= end) break;
    }
    return result;
}

NoteAttributes NoteText::attributesAt(qsizetype position) const
{
    qsizetype at = 0;
    for (const NoteRun &run : m_runs) {
        // A position on a seam belongs to the run that begins there.
        if (position < at + run.text.size()) return run.attributes;
        at += run.text.size();
    }
    return {};
}

void NoteText::replace(qsizetype start, qsizetype length, const NoteText &with)
{
    // In place: the runs before and after the range stay where they are (a keystroke's paragraph in a
    // note of many runs moves them, it makes none again); the result is that of appending the three.
    const qsizetype end = start + length;
    // The run holding `start` and the one holding `end` (the count of runs when past the last).
    qsizetype first = 0, firstStart = 0;
    while (first < m_runs.size() && firstStart + m_runs[first].text.size() <= start) firstStart += m_runs[first++].text.size();
    qsizetype last = first, lastStart = firstStart;
    while (last < m_runs.size() && lastStart + m_runs[last].text.size() <= end) lastStart += m_runs[last++].text.size();
    NoteText piece;
    if (first < m_runs.size()) piece.append(m_runs[first].text.left(start - firstStart), m_runs[first].attributes);
    piece.append(with);
    if (last < m_runs.size()) piece.append(m_runs[last].text.mid(end - lastStart), m_runs[last].attributes);
    // `last` equals the run count when the range reaches the end, hence the bound.
    const qsizetype removeEnd = std::min(last + 1, m_runs.size());
    // Neighbouring runs differ already: only the run before the range can merge with what comes in.
    if (first > 0 && !piece.m_runs.isEmpty() && m_runs[first - 1].attributes == piece.m_runs.front().attributes) {
        // Deleting the bold "c" between plain "ab" and "de" leaves "de" as the piece; it takes in
        // "ab", and one run "abde" replaces all three.
        --first;
        piece.m_runs.front().text.prepend(m_runs[first].text);
    }
    m_runs.remove(first, removeEnd - first);
    // Opens the gap with empty runs, which the loop below must all fill, as no run may stay empty.
    m_runs.insert(first, piece.m_runs.size(), NoteRun());
    for (qsizetype i = 0; i < piece.m_runs.size(); ++i) m_runs[first + i] = std::move(piece.m_runs[i]);
}

void NoteText::setParagraph(qsizetype start, qsizetype length, const NoteParagraph &paragraph)
{
    change(start, length, [&paragraph](NoteAttributes &attributes) { attributes.paragraph = paragraph; });
}

const NoteAttributes &NoteRunCursor::at(qsizetype position)
{
    // The index only moves forward, so an earlier position would get the current run's attributes.
    while (m_index < m_runs.size() && position >= m_start + m_runs[m_index].text.size()) {
        m_start += m_runs[m_index].text.size();
        ++m_index;
    }
    return m_index < m_runs.size() ? m_runs[m_index].attributes : m_base;
}

QList<NoteParagraphRange> noteParagraphs(QStringView text)
{
    QList<NoteParagraphRange> ranges;
    qsizetype start = 0;
    while (start < text.size()) {
        const qsizetype newline = text.indexOf(QLatin1Char('\n'), start);
        // "a\nb" gives {0, 2} and {2, 1}; a final newline adds no empty range.
        const qsizetype end = newline < 0 ? text.size() : newline + 1;
        ranges.push_back({start, end - start});
        start = end;
    }
    return ranges;
}

NoteParagraphRange noteParagraphAt(QStringView text, qsizetype position)
{
    position = std::clamp(position, qsizetype(0), text.size());
    // Unlike noteParagraphs, this yields an empty range after a final newline: position 2 in "a\n"
    // gives {2, 0}.
    qsizetype start = position;
    while (start > 0 && text[start - 1] != QLatin1Char('\n')) --start;
    const qsizetype newline = text.indexOf(QLatin1Char('\n'), position);
    const qsizetype end = newline < 0 ? text.size() : newline + 1;
    return {start, end - start};
}

} // namespace orvane
