#pragma once
// The closed vocabularies of an issue listing and of status changes, with the values the web API takes.
#include <nlohmann/json.hpp>

#include <QtCore/QString>

#include <array>
#include <optional>

namespace orvane {

enum class SentryStatusFilter { unresolved, archived, resolved, all };
enum class SentryPeriod { day, twoWeeks, quarter };
enum class SentrySort { lastSeen, firstSeen, events, users };
enum class SentryStatusChange { resolve, resolveInNextRelease, archiveUntilEscalating, archiveForever, reopen };

struct SentryIssueFilter {
    SentryStatusFilter status = SentryStatusFilter::unresolved;
    SentryPeriod period = SentryPeriod::twoWeeks;
    SentrySort sort = SentrySort::lastSeen;

    bool operator==(const SentryIssueFilter &) const = default;

    // {"status", "period", "sort"} as raw values.
    nlohmann::json toJson() const;
    // Nothing unless all three keys hold raw values of their vocabularies.
    static std::optional<SentryIssueFilter> fromJson(const nlohmann::json &json);
};

namespace SentryVocabulary {

inline constexpr std::array allStatusFilters{SentryStatusFilter::unresolved, SentryStatusFilter::archived, SentryStatusFilter::resolved,
                                             SentryStatusFilter::all};
inline constexpr std::array allPeriods{SentryPeriod::day, SentryPeriod::twoWeeks, SentryPeriod::quarter};
inline constexpr std::array allSorts{SentrySort::lastSeen, SentrySort::firstSeen, SentrySort::events, SentrySort::users};
inline constexpr std::array allStatusChanges{SentryStatusChange::resolve, SentryStatusChange::resolveInNextRelease,
                                             SentryStatusChange::archiveUntilEscalating, SentryStatusChange::archiveForever,
                                             SentryStatusChange::reopen};

QString rawValue(SentryStatusFilter value);
QString rawValue(SentryPeriod value);
QString rawValue(SentrySort value);
QString rawValue(SentryStatusChange value);
QString title(SentryStatusFilter value);
QString title(SentryPeriod value);
QString title(SentrySort value);
QString title(SentryStatusChange value);

std::optional<SentryStatusFilter> statusFilter(const QString &raw);
std::optional<SentryPeriod> period(const QString &raw);
std::optional<SentrySort> sort(const QString &raw);
std::optional<SentryStatusChange> statusChange(const QString &raw);

// "is:<raw value>"; nothing for all.
std::optional<QString> query(SentryStatusFilter value);
// The body of the issue update that makes the change, built anew on each call.
nlohmann::json requestBody(SentryStatusChange change);

} // namespace SentryVocabulary

} // namespace orvane
