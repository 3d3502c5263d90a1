// The project file's format: its object version and the Xcode it was last upgraded for.
#include "OrvaneHarnessCore/ProjectDetails/PathText.h"
#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsReadCache.h"
#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsReader.h"
#include "OrvaneHarnessCore/Projects/OpenStepPlist.h"
#include "OrvaneHarnessCore/Projects/ProjectFileLimits.h"
#include "Platform/FileOperations.h"

#include <charconv>
#include <cstdint>

namespace orvane {

namespace {

// A value written out as text: text as it is, anything else in the old-style notation.
QString written(const OpenStepValue &value)
{
    // Works recursively: an array of a and b becomes "(a, b)", and a dictionary with a set to 1
    // becomes "{a = 1; }".
    switch (value.kind()) {
    case OpenStepValue::Kind::string: return value.string();
    case OpenStepValue::Kind::data: return QLatin1Char('<') + QString::fromLatin1(value.data().toHex()) + QLatin1Char('>');
    case OpenStepValue::Kind::array: {
        QStringList elements;
        for (const OpenStepValue &element : value.array()) elements.push_back(written(element));
        return QLatin1Char('(') + elements.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
    case OpenStepValue::Kind::dictionary: {
        QString text = QStringLiteral("{");
        // The keys come from the dictionary itself, so each lookup finds a value and can be
        // dereferenced.
        for (const QString &key : value.keys()) text += key + QStringLiteral(" = ") + written(*value.value(key)) + QStringLiteral("; ");
        return text + QLatin1Char('}');
    }
    }
    return {};
}

// An optional sign and digits only, within the 64-bit range.
std::optional<std::int64_t> decimalInteger(const QString &text)
{
    const QByteArray latin = text.toLatin1();
    const char *begin = latin.constData();
    const char *end = begin + latin.size();
    // Steps over one sign, so that a lone "+" or "-" and an empty text are both caught by the next
    // check.
    const char *digits = begin != end && (*begin == '+' || *begin == '-') ? begin + 1 : begin;
    if (digits == end) return std::nullopt;
    // Checking digits first also rejects "+-5", which would otherwise pass as -5 once the plus
    // sign is dropped.
    for (const char *p = digits; p != end; ++p) {
        if (*p < '0' || *p > '9') return std::nullopt;
    }
    if (*begin == '+') ++begin; // from_chars takes no plus sign
    std::int64_t value = 0;
    const auto [at, error] = std::from_chars(begin, end, value);
    // Fails on a number outside the 64-bit range.
    if (error != std::errc() || at != end) return std::nullopt;
    return value;
}

} // namespace

// Gets the parsed tree from the cheapest source and leaves the rest to the other overload: the
// cached tree, then the cached bytes, then the file. The cache only helps after readProject has
// filled it for this same project.
std::optional<QString> ProjectDetailsReader::projectFormat(const QString &project, ProjectDetailsReadCache *cache)
{
    if (cache && cache->firstProject == project) {
        if (cache->firstProjectRoot) return projectFormat(*cache->firstProjectRoot);
        // The bytes are left in the cache only when readProject stopped before it had stored a
        // tree, as it clears them right after.
        if (cache->firstProjectBytes) return projectFormat(parseProjectPropertyList(*cache->firstProjectBytes));
    }
    const QString path = pathText::appending(project, QStringLiteral("project.pbxproj"));
    return projectFormat(parseProjectPropertyList(platform::readRegularFile(path, projectFileReadLimit)));
}

// Builds a line such as "object version 56 · upgraded for Xcode 15.4". Either part may be missing;
// with neither there is no format.
std::optional<QString> ProjectDetailsReader::projectFormat(const OpenStepValue &root)
{
    if (!root.isDictionary()) return std::nullopt;
    const OpenStepValue *objects = root.value(QStringLiteral("objects"));
    const OpenStepValue *rootId = root.value(QStringLiteral("rootObject"));
    if (!objects || !objects->isDictionary() || !rootId || !rootId->isString()) return std::nullopt;
    // The same demand as in readProject, but here a malformed table gives no format instead of an
    // error.
    for (const QString &id : objects->keys()) {
        if (!objects->value(id)->isDictionary()) return std::nullopt;
    }
    QStringList parts;
    if (const OpenStepValue *version = root.value(QStringLiteral("objectVersion"))) parts.push_back(QStringLiteral("object version ") + written(*version));
    const OpenStepValue *rootObject = objects->value(rootId->string());
    const OpenStepValue *attributes = rootObject ? rootObject->value(QStringLiteral("attributes")) : nullptr;
    const OpenStepValue *upgrade = attributes && attributes->isDictionary() ? attributes->value(QStringLiteral("LastUpgradeCheck")) : nullptr;
    // The last two digits hold the minor and patch numbers: 1540 gives 1540 / 100 = 15 and 1540 %
    // 100 / 10 = 4, so "15.4". The final digit is dropped, and a value that is not a plain integer
    // adds no part.
    if (const auto n = upgrade ? decimalInteger(written(*upgrade)) : std::nullopt) {
        parts.push_back(QStringLiteral("upgraded for Xcode ") + QString::number(*n / 100) + QLatin1Char('.') + QString::number(*n % 100 / 10));
    }
    if (parts.isEmpty()) return std::nullopt;
    return parts.join(QStringLiteral(" \u00B7 "));
}

} // namespace orvane
