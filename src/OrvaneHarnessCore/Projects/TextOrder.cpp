#include "OrvaneHarnessCore/Projects/TextOrder.h"

#include <QtCore/QList>

#include <algorithm>

namespace orvane {

namespace {

// Text below U+0300 has no combining marks and nothing that normalization changes, and no surrogates,
// so its UTF-16 order is its scalar order.
bool needsNoNormalization(const QString &text)
{
    for (QChar c : text) {
        if (c.unicode() >= 0x300) return false;
    }
    return true;
}

} // namespace

bool textLess(const QString &a, const QString &b)
{
    if (needsNoNormalization(a) && needsNoNormalization(b)) return QStringView(a).compare(QStringView(b), Qt::CaseSensitive) < 0;
    // UTF-16 order differs from scalar order only around surrogates, so compare scalars explicitly.
    const QList<uint> left = a.normalized(QString::NormalizationForm_C).toUcs4();
    const QList<uint> right = b.normalized(QString::NormalizationForm_C).toUcs4();
    return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end());
}

} // namespace orvane
