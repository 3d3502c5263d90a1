/*
 * Converts a history entry to and from JSON and reads its date on demand. The date stays the text
 * Git printed, so JSON carries it unchanged and an unreadable one costs just the parsed value, not
 * the entry.
 */
#include "OrvaneHarnessCore/Git/GitCommit.h"

#include "OrvaneHarnessCore/Projects/ModelJson.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QTimeZone>
#include <nlohmann/json.hpp>

namespace orvane {

namespace {

// Full date, "T", full time with colons, "Z" or an offset with a colon; no fraction.
std::optional<QDateTime> parseInternetDateTime(const QString &text)
{
    // \z, unlike $, also refuses a trailing newline.
    static const QRegularExpression form(
        QStringLiteral("\\A(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})(?:(Z)|([+-])(\\d{2}):(\\d{2}))\\z"));
    const auto match = form.match(text);
    if (!match.hasMatch()) return std::nullopt;
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt());
    // The pattern checks digits alone; this refuses 2024-02-30 or a seconds value of 60.
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    int offset = 0;
    if (match.captured(7).isEmpty()) {
        const int hours = match.captured(9).toInt(), minutes = match.captured(10).toInt();
        if (hours > 23 || minutes > 59) return std::nullopt;
        // "-05:30" gives (5 * 60 + 30) * 60 * -1 = -19800 seconds; "Z" skips this and keeps 0.
        offset = (hours * 60 + minutes) * 60 * (match.captured(8) == QLatin1String("-") ? -1 : 1);
    }
    const QTimeZone zone(offset);
    // QTimeZone's range of offsets is narrower than the 23:59 let through above.
    if (!zone.isValid()) return std::nullopt;
    return QDateTime(date, time, zone).toUTC();
}

} // namespace

std::optional<QDateTime> GitCommit::parsedDate() const
{
    return parseInternetDateTime(date);
}

void to_json(nlohmann::json &j, const GitCommit &commit)
{
    j = nlohmann::json::object();
    j["id"] = commit.id;
    j["shortID"] = commit.shortID;
    j["author"] = commit.author;
    j["date"] = commit.date;
    j["subject"] = commit.subject;
    j["body"] = commit.body;
}

void from_json(const nlohmann::json &j, GitCommit &commit)
{
    // The fields are read into a temporary first, so a read that throws leaves `commit` as it was.
    commit = GitCommit{
        .id = modeljson::requiredText(j, "id"),
        .shortID = modeljson::requiredText(j, "shortID"),
        .author = modeljson::requiredText(j, "author"),
        .date = modeljson::requiredText(j, "date"),
        .subject = modeljson::requiredText(j, "subject"),
        .body = modeljson::requiredText(j, "body"),
    };
}

} // namespace orvane
