/*
 * Holds text rules for version and build setting values: trimming, checking that a version may be
 * written, resolving references to an inherited value, and picking the lowest of several versions.
 * The two reference functions build their spellings from one shared list, so what
 * refersToInherited detects is what withInherited replaces. LowestVersionText keeps its state
 * between calls to offer.
 */
#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsText.h"

#include "OrvaneHarnessCore/Projects/TextOrder.h"

#include <QtCore/QRegularExpression>

#include <algorithm>

namespace orvane {

QString trimmedBlanks(QStringView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(text.at(start))) ++start;
    while (end > start && blank(text.at(end - 1))) --end;
    return text.mid(start, end - start).toString();
}

// "1.2.3-beta+4" passes; an empty text and "-1" do not, since the first character must be a letter
// or digit.
bool isVersionLiteral(const QString &text)
{
    // Anchored at both ends of the whole text: a multi-line "^…$" would pass a literal followed by a line
    // break and anything at all, which would then be written into the user's file.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9][A-Za-z0-9.+-]{0,80}")));
    return pattern.match(text).hasMatch();
}

namespace {

QStringList belowReferences(const QString &key)
{
    QStringList references{QStringLiteral("$(inherited)"), QStringLiteral("${inherited}")};
    // An empty key adds nothing, or "$()" and "${}" would count as references.
    if (!key.isEmpty()) references << QStringLiteral("$(") + key + QLatin1Char(')') << QStringLiteral("${") + key + QLatin1Char('}');
    return references;
}

} // namespace

bool refersToInherited(const QString &value, const QString &key)
{
    if (!value.contains(QLatin1Char('$'))) return false;
    const QStringList references = belowReferences(key);
    return std::any_of(references.cbegin(), references.cend(), [&](const QString &reference) { return value.contains(reference); });
}

QString withInherited(QString value, const QString &key, const QString &inherited)
{
    // For example, "-a $(inherited)" with "-b" inherited becomes "-a -b".
    for (const QString &reference : belowReferences(key)) value.replace(reference, inherited);
    return value;
}

void LowestVersionText::offer(const QString &text)
{
    std::optional<PackageVersion> version = PackageVersion::parse(text);
    // "9.0.0" offered after "10.0.0" wins as a version, though text order could rank them the
    // other way.
    const bool lower = m_empty || (version && m_version ? *version < *m_version : textLess(text, m_text));
    if (!lower) return;
    m_empty = false;
    m_text = text;
    m_version = std::move(version);
}

} // namespace orvane
