#pragma once
#include <QtCore/QString>

namespace orvane {

// How messages name a file: relative to `root` when it lies below it, else its whole path. Both are
// standardised first ("." and ".." segments removed).
QString displayPath(const QString &file, const QString &root);

} // namespace orvane
