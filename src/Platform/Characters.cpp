/*
 * Cuts text only at the grapheme boundaries Qt finds, so a letter stays with its combining marks.
 */
#include "Platform/Characters.h"

#include <QtCore/QTextBoundaryFinder>

namespace platform {

QString leadingCharacters(const QString &text, qsizetype count)
{
    if (count <= 0) return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype seen = 0;
    while (finder.toNextBoundary() >= 0) {
        // The position is in UTF-16 units: for “e”, a combining accent and “x”, a count of 1 cuts
        // at 2.
        if (++seen == count) return text.left(finder.position());
    }
    return text;
}

QStringList characters(const QString &text)
{
    QStringList result;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    // The text's end is a boundary too, so the last character is included.
    while (finder.toNextBoundary() >= 0) {
        result.push_back(text.mid(start, finder.position() - start));
        start = finder.position();
    }
    return result;
}

} // namespace platform
