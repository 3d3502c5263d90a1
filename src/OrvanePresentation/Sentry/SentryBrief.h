#pragma once
// The Markdown an agent in a project terminal is given about one Sentry issue and, when loaded, its event.
#include "OrvaneHarnessCore/Sentry/SentryEventDetail.h"
#include "OrvaneHarnessCore/Sentry/SentryIssueModel.h"

#include <QtCore/QString>

#include <optional>

namespace orvane::SentryBrief {

inline constexpr int frameLimit = 30;
inline constexpr int imageLimit = 8;
inline constexpr int breadcrumbLimit = 10;

// Dates in UTC as 2025-03-02T10:15:30Z. Ends with one line feed.
QString markdown(const SentryIssue &issue, const std::optional<SentryProjectLink> &link, const std::optional<SentryEventDetail> &event,
                 const std::optional<QString> &detailIssue);

} // namespace orvane::SentryBrief
