#pragma once
// Lenient readers of Sentry's JSON: a record without its identity is dropped, any other missing or
// mistyped field takes a fixed default, and only a body that is not JSON (the platform's data-format
// error) or has the wrong top-level shape (invalidResponse) fails.
#include "OrvaneHarnessCore/Sentry/SentryEventDetail.h"
#include "OrvaneHarnessCore/Sentry/SentryIssueModel.h"

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <nlohmann/json.hpp>

#include <initializer_list>
#include <optional>

namespace orvane {

namespace SentryDate {
// An ISO 8601 timestamp with any number of fractional digits (kept to milliseconds) and with or without a
// zone (none reads as UTC). Nothing for an empty or unreadable text.
std::optional<QDateTime> parse(const std::optional<QString> &text);
} // namespace SentryDate

namespace SentryDecoding {
// A string as it is, a number as its decimal text, a boolean as "1" or "0"; nothing for anything else.
std::optional<QString> string(const nlohmann::json *value);
// The member `key` of an object, or nullptr.
const nlohmann::json *member(const nlohmann::json &object, const char *key);
// A number cut toward zero, a boolean as 1 or 0, a decimal integer string; 0 for anything else or
// anything outside 64 bits.
qint64 integer(const nlohmann::json *value);

// One API object, or nothing when it lacks its identity.
std::optional<SentryOrganization> organization(const nlohmann::json &object);
std::optional<SentryProject> project(const nlohmann::json &object);
std::optional<SentryIssue> issue(const nlohmann::json &object);

// A body whose top level is an array of objects; the unusable ones are dropped.
QList<SentryOrganization> organizations(const QByteArray &body);
QList<SentryProject> projects(const QByteArray &body);
QList<SentryIssue> issues(const QByteArray &body);
// A body that is one usable issue object.
SentryIssue singleIssue(const QByteArray &body);

// A body whose top level is an object (a bare scalar is a data-format error, an array invalidResponse).
SentryEventDetail eventDetail(const QByteArray &body, const QString &issueID);
SentryException exception(const nlohmann::json &object);
// The innermost frame first, at most SentryEventDetail::frameLimit.
QList<SentryFrame> frames(const nlohmann::json *stacktrace);
SentryFrame frame(const nlohmann::json &object);
SentryBreadcrumb breadcrumb(const nlohmann::json &object);
// The texts of `keys` in the context `name`, joined by a space; nothing when none is there.
std::optional<QString> contextSummary(const char *name, std::initializer_list<const char *> keys, const nlohmann::json &contexts);
} // namespace SentryDecoding

} // namespace orvane
