/*
 * Translates the filter, sort and status-change enums to and from their raw strings, display
 * titles and request data. The rawValue overloads are the single source of those strings: parsing,
 * the search query and the JSON form of a filter all go through them. Changing one raw string
 * therefore changes what is sent and also which stored filters can still be read.
 */
#include "OrvaneHarnessCore/Sentry/SentryFilters.h"

namespace orvane {

namespace SentryVocabulary {

namespace {

// Finds the value whose raw string equals the text exactly, case included. Searching through
// rawValue keeps both directions in agreement, but a new enumerator must also join its array in
// the header or it can be written and never read back.
template <typename Value, std::size_t count>
std::optional<Value> fromRaw(const std::array<Value, count> &all, const QString &raw)
{
    for (const Value value : all)
        if (rawValue(value) == raw) return value;
    return std::nullopt;
}

} // namespace

QString rawValue(SentryStatusFilter value)
{
    switch (value) {
    case SentryStatusFilter::unresolved: return QStringLiteral("unresolved");
    case SentryStatusFilter::archived: return QStringLiteral("archived");
    case SentryStatusFilter::resolved: return QStringLiteral("resolved");
    case SentryStatusFilter::all: return QStringLiteral("all");
    }
    // Reached only by a value outside the enumerators. With no default case in the switch,
    // compilers can warn when a new enumerator is left out.
    return {};
}

QString rawValue(SentryPeriod value)
{
    // Raw periods differ from the enumerator names: twoWeeks is "14d" here and "14 days" in
    // title().
    switch (value) {
    case SentryPeriod::day: return QStringLiteral("24h");
    case SentryPeriod::twoWeeks: return QStringLiteral("14d");
    case SentryPeriod::quarter: return QStringLiteral("90d");
    }
    return {};
}

QString rawValue(SentrySort value)
{
    // These are the sort keys of the request, not the labels: events is "freq" while its title is
    // "Events".
    switch (value) {
    case SentrySort::lastSeen: return QStringLiteral("date");
    case SentrySort::firstSeen: return QStringLiteral("new");
    case SentrySort::events: return QStringLiteral("freq");
    case SentrySort::users: return QStringLiteral("user");
    }
    return {};
}

QString rawValue(SentryStatusChange value)
{
    switch (value) {
    case SentryStatusChange::resolve: return QStringLiteral("resolve");
    case SentryStatusChange::resolveInNextRelease: return QStringLiteral("resolveInNextRelease");
    case SentryStatusChange::archiveUntilEscalating: return QStringLiteral("archiveUntilEscalating");
    case SentryStatusChange::archiveForever: return QStringLiteral("archiveForever");
    case SentryStatusChange::reopen: return QStringLiteral("reopen");
    }
    return {};
}

QString title(SentryStatusFilter value)
{
    // Derives the title by raising the first letter, so "archived" becomes "Archived". This needs
    // a non-empty raw string, which every enumerator has.
    QString raw = rawValue(value);
    raw[0] = raw.at(0).toUpper();
    return raw;
}

QString title(SentryPeriod value)
{
    switch (value) {
    case SentryPeriod::day: return QStringLiteral("24 hours");
    case SentryPeriod::twoWeeks: return QStringLiteral("14 days");
    case SentryPeriod::quarter: return QStringLiteral("90 days");
    }
    return {};
}

QString title(SentrySort value)
{
    switch (value) {
    case SentrySort::lastSeen: return QStringLiteral("Last Seen");
    case SentrySort::firstSeen: return QStringLiteral("First Seen");
    case SentrySort::events: return QStringLiteral("Events");
    case SentrySort::users: return QStringLiteral("Users");
    }
    return {};
}

QString title(SentryStatusChange value)
{
    switch (value) {
    case SentryStatusChange::resolve: return QStringLiteral("Resolve");
    case SentryStatusChange::resolveInNextRelease: return QStringLiteral("Resolve in Next Release");
    case SentryStatusChange::archiveUntilEscalating: return QStringLiteral("Archive Until Escalating");
    case SentryStatusChange::archiveForever: return QStringLiteral("Archive Forever");
    case SentryStatusChange::reopen: return QStringLiteral("Reopen");
    }
    return {};
}

// An unknown or empty text gives nothing, since no raw value is empty.
std::optional<SentryStatusFilter> statusFilter(const QString &raw) { return fromRaw(allStatusFilters, raw); }
std::optional<SentryPeriod> period(const QString &raw) { return fromRaw(allPeriods, raw); }
std::optional<SentrySort> sort(const QString &raw) { return fromRaw(allSorts, raw); }
std::optional<SentryStatusChange> statusChange(const QString &raw) { return fromRaw(allStatusChanges, raw); }

std::optional<QString> query(SentryStatusFilter value)
{
    // The value all means no status restriction, so there is no search term; unresolved gives
    // "is:unresolved".
    if (value == SentryStatusFilter::all) return std::nullopt;
    return QStringLiteral("is:") + rawValue(value);
}

nlohmann::json requestBody(SentryStatusChange change)
{
    // Each inner pair starts with a string, which makes nlohmann build an object rather than an
    // array. The strings here are separate from rawValue: resolveInNextRelease sends
    // "resolvedInNextRelease".
    switch (change) {
    case SentryStatusChange::resolve: return {{"status", "resolved"}};
    case SentryStatusChange::resolveInNextRelease: return {{"status", "resolvedInNextRelease"}};
    case SentryStatusChange::archiveUntilEscalating:
        // Both archive changes send the status "ignored" and differ only in the substatus, the
        // same pair SentryIssue::statusText() reads to name the archived state.
        return {{"status", "ignored"}, {"substatus", "archived_until_escalating"}, {"statusDetails", nlohmann::json::object()}};
    case SentryStatusChange::archiveForever:
        return {{"status", "ignored"}, {"substatus", "archived_forever"}, {"statusDetails", nlohmann::json::object()}};
    case SentryStatusChange::reopen: return {{"status", "unresolved"}};
    }
    return nlohmann::json::object();
}

} // namespace SentryVocabulary

nlohmann::json SentryIssueFilter::toJson() const
{
    return {{"status", SentryVocabulary::rawValue(status).toStdString()},
            {"period", SentryVocabulary::rawValue(period).toStdString()},
            {"sort", SentryVocabulary::rawValue(sort).toStdString()}};
}

std::optional<SentryIssueFilter> SentryIssueFilter::fromJson(const nlohmann::json &json)
{
    // Yields an empty string when the JSON is not an object, the key is absent or the value is not
    // a string. The type test comes first because get would throw on another type.
    const auto text = [&](const char *key) -> QString {
        if (!json.is_object()) return {};
        const auto found = json.find(key);
        return found != json.end() && found->is_string() ? QString::fromStdString(found->get<std::string>()) : QString();
    };
    const auto status = SentryVocabulary::statusFilter(text("status"));
    const auto period = SentryVocabulary::period(text("period"));
    const auto sort = SentryVocabulary::sort(text("sort"));
    // One bad key rejects the whole filter instead of mixing in defaults: {"status": "all",
    // "period": "14d"} without a sort gives nothing. Extra keys are ignored.
    if (!status || !period || !sort) return std::nullopt;
    return SentryIssueFilter{*status, *period, *sort};
}

} // namespace orvane
