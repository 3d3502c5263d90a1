#include "OrvanePresentation/AppModel/ConsolePresentation.h"

namespace orvane::ConsolePresentation {

QString preview(const QString &text, qsizetype limit)
{
    // Counted in Unicode scalars: a surrogate pair is one.
    qsizetype scalars = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (scalars == limit) return text.left(i) + QStringLiteral(" … [preview shortened; Copy keeps the full record]");
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) ++i;
        ++scalars;
    }
    return text;
}

} // namespace orvane::ConsolePresentation
