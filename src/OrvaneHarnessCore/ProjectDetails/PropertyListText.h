#pragma once
#include "OrvaneHarnessCore/ProjectDetails/PackageUpdateField.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

namespace orvane {

// Reading and editing "project.pbxproj" as text, so that everything an edit does not mean to change
// (layout, comments, order) stays byte for byte. Positions are UTF-16 positions in the text; ranges are
// half-open. A carriage return and line feed pair counts as one character that is not a line feed.
// Errors are HarnessError sentences; the text given is never changed.
class PropertyListText {
public:
    struct Range {
        qsizetype start = 0;
        qsizetype end = 0;
        bool operator==(const Range &) const = default;
    };

    // One "key = value;" statement of a dictionary.
    struct Entry {
        QString key;     // without the quotes of a quoted key (nothing unescaped)
        Range statement; // from the key to just past the ";"
        Range value;     // the value alone

        bool operator==(const Entry &) const = default;
    };

    // Nesting deeper than this is refused as unreadable.
    static constexpr int deepestNesting = 512;

    // The object's block, from the start of its line to just past its "}" (and a ";" right after it).
    static std::optional<Range> block(const QString &objectID, const QString &text);
    // Moves `at` past one value and returns it.
    static qsizetype skipValue(const QString &text, qsizetype &at, qsizetype end);
    // Strictly between the "{" or "(" at `open` and its partner.
    static Range interior(qsizetype open, const QString &text);
    // The statements of a dictionary's interior, in text order.
    static QList<Entry> entries(const QString &text, Range range);
    // The blanks and tabs between the line feed before `position` (not looking below `lowerBound`) and
    // `position`; none when there is no such line feed or anything else stands between.
    static std::optional<QString> indentation(qsizetype position, const QString &text, qsizetype lowerBound);

    // The package reference's requirement fields changed from their old values, new values unquoted.
    static QString replacingRequirement(const QString &text, const QString &objectID, const QList<PackageUpdatePlanField> &fields);
    // One editable build setting of one configuration set: its value replaced, or a statement inserted
    // in key order.
    static QString settingBuildSetting(const QString &text, const QString &configuration, const QString &key, const QString &value);
};

} // namespace orvane
