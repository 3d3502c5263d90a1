#pragma once
#include <QtCore/QString>

namespace orvane {

// The standard text order: case-sensitive, by Unicode scalar values after canonical normalization.
bool textLess(const QString &a, const QString &b);

} // namespace orvane
