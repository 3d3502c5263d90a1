/*
 * Reads and decodes project and configuration files, and remembers the results for the length of
 * one container read. Each cache lookup works the same way: find the key, compute and insert on a
 * miss, return the stored value. Nothing is ever refreshed or dropped, so a cache must not outlive
 * the read it was made for. The free functions below it hold no state: they check UTF-8, split
 * lines, and bring both property list forms to one tree type.
 */
#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsReadCache.h"

#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsReader.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "OrvaneHarnessCore/Projects/ProjectDocument.h"
#include "OrvaneHarnessCore/Projects/ProjectFileLimits.h"
#include "Platform/FileOperations.h"
#include "Platform/PropertyList.h"
#include "Platform/UserError.h"
#include "Platform/Utf8.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cstdint>
#include <cstring>

namespace orvane {

namespace {

// Vertical tab and form feed end a line here as well.
bool isNewline(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\r' || u == 0x0B || u == 0x0C || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// Writes the shortest text that reads back as the same number, whatever the locale: 1.5 gives
// "1.5" and 2.0 gives "2". A failed conversion gives empty text.
QString numberText(double value)
{
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QString::fromLatin1(buffer, error == std::errc() ? end - buffer : 0);
}

// The platform reader's tree as the old-style tree: dictionaries, arrays and text.
OpenStepValue fromPropertyList(const nlohmann::json &value)
{
    // Scalars become text because the old-style format has no other scalar type, so later code can
    // treat both formats alike. Recurses into dictionaries and arrays; a kind with no case of its
    // own, such as null, becomes a default-constructed value.
    switch (value.type()) {
    case nlohmann::json::value_t::object: {
        std::vector<std::pair<QString, OpenStepValue>> entries;
        entries.reserve(value.size());
        for (const auto &[key, element] : value.items()) entries.emplace_back(QString::fromStdString(key), fromPropertyList(element));
        return OpenStepValue(std::move(entries));
    }
    case nlohmann::json::value_t::array: {
        std::vector<OpenStepValue> elements;
        elements.reserve(value.size());
        for (const auto &element : value) elements.push_back(fromPropertyList(element));
        return OpenStepValue(std::move(elements));
    }
    case nlohmann::json::value_t::string: return OpenStepValue(QString::fromStdString(value.get_ref<const std::string &>()));
    case nlohmann::json::value_t::boolean: return OpenStepValue(value.get<bool>() ? QStringLiteral("1") : QStringLiteral("0"));
    case nlohmann::json::value_t::number_integer: return OpenStepValue(QString::number(value.get<std::int64_t>()));
    // Kept apart from the signed case so that values above the signed 64-bit range do not turn
    // negative.
    case nlohmann::json::value_t::number_unsigned: return OpenStepValue(QString::number(value.get<std::uint64_t>()));
    case nlohmann::json::value_t::number_float: return OpenStepValue(numberText(value.get<double>()));
    default: return OpenStepValue();
    }
}

// Leading white space is skipped for the test alone; the caller still hands the full bytes to the
// parser.
bool startsWithAny(const QByteArray &bytes, std::initializer_list<const char *> prefixes)
{
    qsizetype start = 0;
    while (start < bytes.size() && (bytes[start] == ' ' || bytes[start] == '\t' || bytes[start] == '\r' || bytes[start] == '\n')) ++start;
    const QByteArrayView rest = QByteArrayView(bytes).sliced(start);
    for (const char *prefix : prefixes) {
        if (rest.startsWith(prefix)) return true;
    }
    return false;
}

} // namespace

// The project path alone is the key, so `objects` matters on the first call; later calls for that
// project get the first tree whatever they pass.
const ProjectDetailsReadCache::FileTree &ProjectDetailsReadCache::fileTree(const QString &project, const OpenStepValue &objects)
{
    auto found = m_fileTrees.constFind(project);
    if (found == m_fileTrees.constEnd()) found = m_fileTrees.insert(project, projectFileTree(project, objects));
    return *found;
}

ProjectDetailsReadCache::FileTree projectFileTree(const QString &project, const OpenStepValue &objects)
{
    // Stays null when the table has no PBXProject object, and sourceRoot is then called with null.
    // The first match in key order wins.
    const OpenStepValue *projectObject = nullptr;
    for (const QString &id : objects.keys()) {
        const OpenStepValue *object = objects.value(id);
        const OpenStepValue *isa = object && object->isDictionary() ? object->value(QStringLiteral("isa")) : nullptr;
        if (isa && isa->isString() && isa->string() == QLatin1String("PBXProject")) {
            projectObject = object;
            break;
        }
    }
    return {ProjectDocument::parentsOf(objects), ProjectDocument::sourceRoot(project, projectObject)};
}

QString ProjectDetailsReadCache::resolvedPath(const QString &path)
{
    auto found = m_resolvedPaths.constFind(path);
    if (found == m_resolvedPaths.constEnd()) found = m_resolvedPaths.insert(path, standardizedResolvedPath(path));
    return *found;
}

// A failed read is stored too, as no value, so an unreadable file is not tried again. The
// reference points into the hash and a later insertion may move the entry, so use or copy it
// before asking for another file.
const std::optional<QStringList> &ProjectDetailsReadCache::configurationLines(const QString &resolvedPath)
{
    auto found = m_configurationLines.constFind(resolvedPath);
    if (found == m_configurationLines.constEnd()) found = m_configurationLines.insert(resolvedPath, readConfigurationLines(resolvedPath));
    return *found;
}

const ProjectDetailsReadCache::BaseSettings &ProjectDetailsReadCache::baseSettings(const QString &file, const QString &root)
{
    // The root is part of the key because the reader takes it as well: one file under two roots
    // makes two entries. The line feed keeps the two paths apart.
    const QString key = file + QLatin1Char('\n') + root;
    auto found = m_baseSettings.constFind(key);
    if (found == m_baseSettings.constEnd()) {
        // A fresh set and depth 0 for each entry, so files visited for one base configuration do
        // not count as visited for the next.
        QSet<QString> visited;
        BaseSettings base;
        base.settings = ProjectDetailsReader::configurationFile(file, root, 0, visited, this, &base.issues, &base.assignments);
        for (auto it = base.settings.constBegin(); it != base.settings.constEnd(); ++it) base.keys.insert(it.key());
        // The iterator is set again only here. The reader above received this cache and may have
        // changed it, which would make the earlier iterator unusable.
        found = m_baseSettings.insert(key, std::move(base));
    }
    return *found;
}

QStringList splitAtNewlines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!isNewline(text.at(i))) continue;
        lines.push_back(text.mid(start, i - start));
        // A carriage return and line feed end one line: files written on Windows read like the others.
        if (text.at(i) == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n')) ++i;
        start = i + 1;
    }
    // Whatever follows the last newline is a line even when empty: "a\n" gives "a" and "", and
    // empty text gives one empty line.
    lines.push_back(text.mid(start));
    return lines;
}

std::optional<QStringList> readConfigurationLines(const QString &path)
{
    try {
        // Failing to read (a UserError) and failing to decode both end as no value, so callers
        // cannot tell them apart. Other exceptions pass through.
        const auto text = decodeUtf8(platform::readRegularFile(path, projectMetadataReadLimit));
        if (!text) return std::nullopt;
        return splitAtNewlines(*text);
    } catch (const platform::UserError &) {
        return std::nullopt;
    }
}

bool isValidUtf8(const QByteArray &bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const auto *end = p + bytes.size();
    while (p < end) {
        // Eight ASCII bytes at a time, the common case.
        if (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, sizeof word);
            // The mask picks the top bit of each of the eight bytes, which ASCII never sets. One
            // byte of 0x80 or above sends the loop to the single-byte path below. The copy through
            // memcpy avoids an unaligned read.
            if ((word & 0x8080808080808080ull) == 0) {
                p += 8;
                continue;
            }
        }
        if (*p < 0x80) {
            ++p;
            continue;
        }
        const platform::Utf8Sequence sequence = platform::scanUtf8(p, end);
        if (!sequence.valid) return false;
        p += sequence.length;
    }
    return true;
}

std::optional<QString> decodeUtf8(const QByteArray &bytes)
{
    // Checked beforehand because fromUtf8 does not fail: it would put replacement characters in
    // place of malformed bytes and hide the damage.
    if (!isValidUtf8(bytes)) return std::nullopt;
    return QString::fromUtf8(bytes);
}

OpenStepValue parseProjectPropertyList(const QByteArray &bytes)
{
    // The choice rests on how the content begins, not on a file name; anything without one of
    // these prefixes goes to the old-style parser.
    if (startsWithAny(bytes, {"<?xml", "<plist", "bplist"})) return fromPropertyList(platform::parsePropertyList(bytes));
    return parseOpenStepPlist(bytes);
}

} // namespace orvane
