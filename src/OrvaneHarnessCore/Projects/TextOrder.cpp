#include "OrvaneHarnessCore/Projects/TextOrder.h"

#include <QtCore/QList>

#include <algorithm>

namespace orvane {

bool textLess(const QString &a, const QString &b)
{
    // UTF-16 order differs from scalar order only around surrogates, so compare scalars explicitly.
    const QList<uint> left = a.normalized(QString::NormalizationForm_C).toUcs4();
    const QList<uint> right = b.normalized(QString::NormalizationForm_C).toUcs4();
    return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end());
}

} // namespace orvane
