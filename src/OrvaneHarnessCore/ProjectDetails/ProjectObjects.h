#pragma once
// Reading the object table of a project file: an entry of another type than expected counts as
// missing, and so does an object that is missing or has no entries.
#include "OrvaneHarnessCore/Projects/OpenStepPlist.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

namespace orvane::projectObjects {

// The object of the table with that identifier, or null.
const OpenStepValue *object(const OpenStepValue &objects, const QString &id);
// An entry of an object (null for a null object).
const OpenStepValue *entry(const OpenStepValue *object, const char *key);
std::optional<QString> text(const OpenStepValue *object, const char *key);
// The identifiers of an array entry; other elements are passed over.
QStringList identifiers(const OpenStepValue *object, const char *key);

} // namespace orvane::projectObjects
