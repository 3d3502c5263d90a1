/*
 * Measures, cuts and checks text for the terminal code, counting by grapheme cluster, code point,
 * UTF-8 byte or UTF-16 unit as each rule needs.
 */
#include "OrvaneHarnessCore/Terminals/TerminalText.h"

#include <QtCore/QTextBoundaryFinder>

namespace orvane::terminaltext {

namespace {
constexpr qsizetype maximumFolderBytes = 4096;
}

qsizetype characterCount(const QString &text)
{
    if (text.isEmpty()) return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // The finder starts at 0 and returns the end of each cluster, then -1: "ab" gives 1, 2, -1 and
    // so a count of 2.
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0) ++count;
    return count;
}

QString leadingCharacters(const QString &text, qsizetype count)
{
    if (count <= 0) return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype seen = 0;
    qsizetype end = 0;
    while (seen < count) {
        const qsizetype next = finder.toNextBoundary();
        // The text has fewer characters than asked for, so all of it is returned.
        if (next < 0) return text;
        end = next;
        ++seen;
    }
    // The end is in UTF-16 units, so one emoji stored as a surrogate pair is kept whole with an
    // end of 2.
    return text.left(end);
}

bool hasControlCharacter(const QString &text)
{
    // Goes by code point so that a surrogate pair is judged as one character. Category Cf includes
    // the zero-width joiner, so emoji sequences built with it count as having a control character.
    for (const char32_t codePoint : text.toUcs4()) {
        const QChar::Category category = QChar::category(codePoint);
        if (category == QChar::Other_Control || category == QChar::Other_Format) return true;
    }
    return false;
}

bool hasNul(const QString &text)
{
    return text.contains(QChar(u'\0'));
}

qsizetype utf8Size(const QString &text)
{
    return text.toUtf8().size();
}

bool isUuidText(const QString &text)
{
    if (text.size() != 36) return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != u'-') return false;
        } else if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'))) {
            return false;
        }
    }
    return true;
}

bool isUsableFolderPath(const QString &path)
{
    return path.startsWith(QLatin1Char('/')) && utf8Size(path) <= maximumFolderBytes && !hasControlCharacter(path);
}

} // namespace orvane::terminaltext
