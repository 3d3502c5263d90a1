/*
 * Looks up typed values in a parsed project file and answers a mismatch with null, no value or an
 * empty list. Because entry accepts a null object, and text and identifiers go through it, a
 * result of object can be passed straight on without a check in between.
 */
#include "OrvaneHarnessCore/ProjectDetails/ProjectObjects.h"

namespace orvane::projectObjects {

const OpenStepValue *object(const OpenStepValue &objects, const QString &id)
{
    const OpenStepValue *found = objects.value(id);
    if (!found || !found->isDictionary() || found->keys().isEmpty()) return nullptr;
    return found;
}

const OpenStepValue *entry(const OpenStepValue *object, const char *key)
{
    return object ? object->value(QString::fromLatin1(key)) : nullptr;
}

std::optional<QString> text(const OpenStepValue *object, const char *key)
{
    const OpenStepValue *value = entry(object, key);
    if (!value || !value->isString()) return std::nullopt;
    return value->string();
}

QStringList identifiers(const OpenStepValue *object, const char *key)
{
    QStringList ids;
    const OpenStepValue *value = entry(object, key);
    if (!value || !value->isArray()) return ids;
    // File order and repeated identifiers are kept.
    for (const OpenStepValue &element : value->array()) {
        if (element.isString()) ids.push_back(element.string());
    }
    return ids;
}

} // namespace orvane::projectObjects
