/*
 * Gives the note tests short ways to build attributed text, whole notes and long lists, and to
 * compare what a reader or a view gives back. A test builds its expected NoteText from pairs of
 * characters and attributes, passes both sides through canonical() where list identities may
 * differ, and prints them with describe() when a comparison fails. linesWithoutOneMarker() works
 * on plain bodies instead, and fixture() reads sample files from the tests directory.
 */
#pragma once
// Builders and comparisons shared by the note text tests.
#include "Orvane/Notes/NoteRichText.h"
#include "Orvane/Notes/NoteText.h"
#include "OrvaneHarnessCore/Content/ContentVault.h"

#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QRegularExpression>
#include <QtCore/QStringList>

#include <gtest/gtest.h>

namespace note_testing {

using orvane::NoteAttributes;
using orvane::NoteText;

inline NoteAttributes plain() { return {}; }
inline NoteAttributes bold() { NoteAttributes a; a.bold = true; return a; }
inline NoteAttributes italic() { NoteAttributes a; a.italic = true; return a; }
inline NoteAttributes underlined() { NoteAttributes a; a.underline = true; return a; }
inline NoteAttributes struck() { NoteAttributes a; a.strikeOut = true; return a; }
inline NoteAttributes linked(const QString &target) { NoteAttributes a; a.link = target; return a; }

inline NoteText text(std::initializer_list<std::pair<QString, NoteAttributes>> runs)
{
    NoteText result;
    for (const auto &[characters, attributes] : runs) result.append(characters, attributes);
    return result;
}

// A note of `items` list items, bulleted and numbered lists nested up to four deep, each item its
// marker, a tab and a short word: longer than the editor reports within a key.
inline NoteText listNote(int items)
{
    QList<orvane::NoteTextList> chain;
    NoteText result;
    for (int i = 0; i < items; ++i) {
        // Depth changes every seven items: items 0 to 6 are at depth 1, 7 to 13 at 2, 21 to 27 at
        // 4, and item 28 is back at 1. Popping keeps the outer lists, so item 28 goes on with the
        // same outermost list as item 0.
        const int depth = 1 + (i / 7) % 4;
        while (chain.size() > depth) chain.pop_back();
        // An even chain size adds a bulleted list, an odd one a numbered list. A level entered
        // again gets a new identity, so it is a new list.
        while (chain.size() < depth)
            chain.push_back({chain.size() % 2 ? orvane::NoteTextList::Kind::decimal : orvane::NoteTextList::Kind::disc, 1,
                             orvane::NoteTextList::newIdentity()});
        NoteAttributes attributes;
        attributes.paragraph.lists = chain;
        attributes.paragraph.headIndent = 36.0 * depth;
        attributes.paragraph.firstLineHeadIndent = 36.0 * depth;
        attributes.paragraph.tabStops = {36.0 * depth + 18};
        result.append(QStringLiteral("n%1\n").arg(i, 0, 36), attributes);
    }
    return orvane::NoteRichText::withListMarkers(result);
}

// List identities numbered by first appearance, so texts read at different times compare.
inline NoteText canonical(const NoteText &input)
{
    QHash<quint64, quint64> numbers;
    NoteText result;
    for (orvane::NoteRun run : input.runs()) {
        for (orvane::NoteTextList &list : run.attributes.paragraph.lists) {
            // Identities 900, 17, 900 become 1, 2, 1: which items share a list still counts, the
            // numbers themselves do not.
            if (!numbers.contains(list.identity)) numbers.insert(list.identity, quint64(numbers.size() + 1));
            list.identity = numbers.value(list.identity);
        }
        result.append(run.text, run.attributes);
    }
    return result;
}

// Tab stops are cut to whole numbers and identities left out, so unequal texts can print alike;
// comparing the NoteText values is the stricter check.
inline std::string describe(const NoteText &text)
{
    std::string out;
    for (const orvane::NoteRun &run : text.runs()) {
        const NoteAttributes &a = run.attributes;
        out += "[" + run.text.toStdString() + "|" + a.family.toStdString() + " " + std::to_string(a.pointSize) + (a.bold ? " b" : "") +
               (a.italic ? " i" : "") + (a.underline ? " u" : "") + (a.strikeOut ? " s" : "") +
               (a.link.isEmpty() ? "" : " link=" + a.link.toStdString()) + " first=" + std::to_string(a.paragraph.firstLineHeadIndent) +
               " head=" + std::to_string(a.paragraph.headIndent) + " lists=" + std::to_string(a.paragraph.lists.size());
        for (const auto &list : a.paragraph.lists) out += (list.ordered() ? " dec" : " disc") + std::to_string(list.start);
        out += " tabs=";
        for (double tab : a.paragraph.tabStops) out += std::to_string(int(tab)) + ",";
        out += "]";
    }
    return out;
}

inline orvane::ProjectNote note(const QString &body, std::optional<QByteArray> richText = std::nullopt, bool prompt = false)
{
    orvane::ProjectNote result = orvane::ProjectNote::make(QStringLiteral("Note"), body);
    result.richText = std::move(richText);
    result.isPrompt = prompt;
    return result;
}

// Lines of a saved body that are not one marker, a tab and the item's text.
inline QStringList linesWithoutOneMarker(const QString &body)
{
    static const QRegularExpression marker(QStringLiteral("(?:\u2022|[0-9]+\\.)\t"));
    QStringList wrong;
    for (const QString &line : body.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch first = marker.match(line);
        // The second search starts after the first marker, so "1.\tA2.\tB" is listed. An empty
        // line has no match and is listed too, while a marker and its tab with no text after them
        // pass.
        if (!first.hasMatch() || first.capturedStart() != 0 || marker.match(line, first.capturedEnd()).hasMatch()) wrong.push_back(line);
    }
    return wrong;
}

inline QByteArray fixture(const QString &name)
{
    QFile file(QStringLiteral(ORVANE_TESTS_DIR "/Orvane/Notes/Fixtures/") + name);
    // A fatal gtest check needs a function returning void, so a file that does not open fails the
    // test here and the caller goes on with empty bytes.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return file.readAll();
}

} // namespace note_testing
