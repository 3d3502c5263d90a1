/*
 * Makes console text fit to draw: `preview` cuts long text and `visibleControls` spells out
 * control characters, each returning its input as it came when there is nothing to change.
 */
#include "OrvanePresentation/AppModel/ConsolePresentation.h"

#include <algorithm>

namespace orvane::ConsolePresentation {

QString preview(const QString &text, qsizetype limit)
{
    // Counted in Unicode scalars: a surrogate pair is one.
    qsizetype scalars = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Tested before the next scalar is counted, so text of exactly `limit` scalars stays
        // whole: with a limit of 2, "ab" is returned as it is and "abc" becomes "ab" and the note.
        if (scalars == limit) return text.left(i) + QStringLiteral(" … [preview shortened; Copy keeps the full record]");
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) ++i;
        ++scalars;
    }
    return text;
}

QString visibleControls(const QString &text)
{
    const auto hidden = [](char16_t unit) { return unit <= 8 || (unit >= 11 && unit <= 31) || unit == 127; };
    if (std::none_of(text.cbegin(), text.cend(), [&](QChar c) { return hidden(c.unicode()); })) return text;
    static constexpr char hex[] = "0123456789abcdef";
    QString shown;
    shown.reserve(text.size() + 16);
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        if (!hidden(unit)) {
            shown += c;
        } else if (unit == 0) {
            shown += QStringLiteral("\\0");
        } else {
            shown += QStringLiteral("\\x");
            // Hidden units are at most 127, so two digits are enough: 13 gives 0 and d, "\x0d".
            shown += QLatin1Char(hex[unit >> 4]);
            shown += QLatin1Char(hex[unit & 0xF]);
        }
    }
    return shown;
}

} // namespace orvane::ConsolePresentation
