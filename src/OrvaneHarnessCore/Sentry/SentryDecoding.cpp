/*
 * Turns the JSON bodies of Sentry responses into the app's organisation, project, issue and event
 * values. A body is parsed first, its outer shape is checked, and small typed readers then pick
 * the fields. A wrong outer shape throws, while a missing or odd inner field mostly becomes an
 * empty optional or a default. Lists drop elements that lack their required fields, whereas a
 * single issue without its id is an error. An event is assembled from its tags, its contexts and
 * its typed entries, with tags filling in where richer data is absent.
 */
#include "OrvaneHarnessCore/Sentry/SentryDecoding.h"

#include "OrvaneHarnessCore/Sentry/SentryError.h"
#include "OrvaneHarnessCore/Sentry/SentryJson.h"
#include "OrvaneHarnessCore/Sentry/SentryOAuth.h"
#include "Platform/UserError.h"

#include <QtCore/QHash>

#include <QtCore/QLocale>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimeZone>

#include <cmath>
#include <limits>

namespace orvane {

namespace SentryDate {

// Brings the text to one form, with a fraction of three digits or none and an explicit zone, then
// matches that form as a whole. Missing, empty or non-matching text gives nothing, and a result is
// in UTC.
std::optional<QDateTime> parse(const std::optional<QString> &text)
{
    if (!text || text->isEmpty()) return std::nullopt;
    QString value = *text;
    if (const qsizetype stop = value.indexOf(QLatin1Char('.')); stop >= 0) {
        qsizetype end = stop + 1;
        while (end < value.size() && value.at(end).isDigit() && value.at(end).unicode() < 128) ++end;
        // Pads or cuts to milliseconds without rounding: ".5" becomes ".500", ".123456" becomes
        // ".123", and a bare "." becomes ".000".
        const QString digits = (value.mid(stop + 1, end - stop - 1) + QStringLiteral("000")).left(3);
        value = value.left(stop + 1) + digits + value.mid(end);
    }
    static const QRegularExpression zone(QStringLiteral("[+-]\\d\\d:?\\d\\d$"));
    // A time without a zone is taken as UTC, not as local time. The pattern is anchored at the
    // end, so the hyphens of an ordinary date are not mistaken for an offset.
    if (!value.endsWith(QLatin1Char('Z')) && !zone.match(value).hasMatch()) value += QLatin1Char('Z');

    static const QRegularExpression form(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})(?:\\.(\\d{3}))?"
                                                        "(?:Z|([+-])(\\d{2}):?(\\d{2}))$"));
    const QRegularExpressionMatch match = form.match(value);
    if (!match.hasMatch()) return std::nullopt;
    const auto number = [&](int group) { return match.captured(group).toInt(); };
    const QDate date(number(1), number(2), number(3));
    const QTime time(number(4), number(5), number(6), match.capturedLength(7) ? number(7) : 0);
    // The pattern checks digits only, so 30 February or hour 24 gets this far and is refused here.
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    int offset = 0;
    if (match.capturedLength(8)) {
        if (number(9) > 23 || number(10) > 59) return std::nullopt;
        // Seconds east of UTC: "-05:30" gives (5 * 60 + 30) * 60 * -1 = -19800, so 10:00 at that
        // offset becomes 15:30 UTC.
        offset = (number(9) * 60 + number(10)) * 60 * (match.captured(8) == QLatin1String("-") ? -1 : 1);
    }
    return QDateTime(date, time, Qt::OffsetFromUTC, offset).toUTC();
}

} // namespace SentryDate

namespace SentryDecoding {

// Reads scalars leniently, for ids and tag values that may come as numbers: 42 and "42" both give
// "42". Null, arrays and objects give nothing.
std::optional<QString> string(const nlohmann::json *value)
{
    if (!value) return std::nullopt;
    if (value->is_string()) return QString::fromStdString(value->get<std::string>());
    if (value->is_boolean()) return value->get<bool>() ? QStringLiteral("1") : QStringLiteral("0");
    // is_number_integer also holds for unsigned values, so they are taken first. Read as signed, a
    // value above the qint64 maximum would turn negative.
    if (value->is_number_integer() && value->is_number_unsigned()) return QString::number(value->get<std::uint64_t>());
    if (value->is_number_integer()) return QString::number(value->get<std::int64_t>());
    if (value->is_number_float()) {
        const double number = value->get<double>();
        if (!std::isfinite(number)) return std::nullopt;
        // The shortest text that reads back as the same double, so 0.1 stays "0.1".
        return QString::number(number, 'g', QLocale::FloatingPointShortest);
    }
    return std::nullopt;
}

// Gives null both for a missing key and for a parent that is not an object, which the readers
// below take as no value. A key holding JSON null still gives a pointer, to that null. The pointer
// leads into the caller's document, so it must not outlive it.
const nlohmann::json *member(const nlohmann::json &object, const char *key)
{
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

namespace {

// One lasting empty object, so objectAt can return a reference even when there is nothing to refer
// to.
const nlohmann::json &emptyObject()
{
    static const nlohmann::json empty = nlohmann::json::object();
    return empty;
}

// Stricter than string(): a number or a boolean is no text here and gives nothing.
std::optional<QString> text(const nlohmann::json *value)
{
    if (!value || !value->is_string()) return std::nullopt;
    return QString::fromStdString(value->get_ref<const std::string &>());
}

// Falls back to the empty object, so a nested field can be looked up without checking its parent:
// every key is simply missing there.
const nlohmann::json &objectAt(const nlohmann::json &object, const char *key)
{
    const nlohmann::json *value = member(object, key);
    return value && value->is_object() ? *value : emptyObject();
}

// An array whose elements are all objects, else nothing: one stray element spoils the whole list.
const nlohmann::json *objectsAt(const nlohmann::json &object, const char *key)
{
    const nlohmann::json *value = member(object, key);
    if (!value || !value->is_array()) return nullptr;
    for (const nlohmann::json &element : *value)
        if (!element.is_object()) return nullptr;
    return value;
}

std::optional<bool> boolean(const nlohmann::json *value)
{
    if (!value || !value->is_boolean()) return std::nullopt;
    return value->get<bool>();
}

std::optional<qint64> integral(const nlohmann::json *value)
{
    if (!value || !value->is_number()) return std::nullopt;
    if (value->is_number_unsigned()) {
        const std::uint64_t number = value->get<std::uint64_t>();
        if (number > std::uint64_t(std::numeric_limits<qint64>::max())) return std::nullopt;
        return qint64(number);
    }
    if (value->is_number_integer()) return value->get<std::int64_t>();
    const double number = value->get<double>();
    // The limits are -2^63 and 2^63 as doubles. The lower one fits a qint64 and is allowed, the
    // upper one is one too large and is not. The check must come before the cast, which is
    // undefined outside the range.
    if (!std::isfinite(number) || std::trunc(number) != number || number < -9.2233720368547758e18 || number >= 9.2233720368547758e18)
        return std::nullopt;
    return qint64(number);
}

// Only the syntax is checked: a relative reference can pass, and neither scheme nor host is looked
// at.
std::optional<QUrl> address(const std::optional<QString> &value)
{
    if (!value || value->isEmpty()) return std::nullopt;
    const QUrl url(*value, QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    return url;
}

std::optional<QString> lastPathComponent(const std::optional<QString> &path)
{
    if (!path) return std::nullopt;
    // Empty sections are skipped, so both "/usr/lib/libA.dylib" and "/usr/lib/libA.dylib/" give
    // "libA.dylib".
    return path->section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty);
}

// Text that is no JSON throws the data format error. Callers report JSON of the wrong shape
// separately, as an invalid response.
nlohmann::json document(const QByteArray &body)
{
    std::optional<nlohmann::json> parsed = SentryJson::parse(body);
    if (!parsed) throw platform::dataFormatError();
    return std::move(*parsed);
}

// Reads a top-level array with the given element reader. An element that is no object fails the
// whole body, but an object the reader refuses is just left out: of
// [{"id":1,"slug":"a"},{"id":2}], the project reader keeps the first.
template <typename Value>
QList<Value> listOf(const QByteArray &body, std::optional<Value> (*read)(const nlohmann::json &))
{
    const nlohmann::json parsed = document(body);
    if (!parsed.is_array()) throw SentryError::invalidResponse();
    for (const nlohmann::json &element : parsed)
        if (!element.is_object()) throw SentryError::invalidResponse();
    QList<Value> values;
    for (const nlohmann::json &element : parsed)
        if (std::optional<Value> value = read(element)) values.append(std::move(*value));
    return values;
}

} // namespace

qint64 integer(const nlohmann::json *value)
{
    if (!value) return 0;
    if (value->is_boolean()) return value->get<bool>() ? 1 : 0;
    if (value->is_number()) {
        if (value->is_number_float()) {
            const double number = std::trunc(value->get<double>());
            if (!std::isfinite(number) || number < -9.2233720368547758e18 || number >= 9.2233720368547758e18) return 0;
            return qint64(number);
        }
        return integral(value).value_or(0);
    }
    if (value->is_string()) {
        // toLongLong alone would also accept surrounding white space, so the form is checked
        // first. Digits too large for a qint64 then fail the conversion and give 0.
        static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
        const QString digits = *text(value);
        if (!decimal.match(digits).hasMatch()) return 0;
        bool ok = false;
        const qint64 number = digits.toLongLong(&ok, 10);
        return ok ? number : 0;
    }
    return 0;
}

// Id and slug are required. The name falls back to the slug, and the region falls back to the
// standard authority, so regionURL is filled in even when the links are missing or unreadable.
std::optional<SentryOrganization> organization(const nlohmann::json &object)
{
    SentryOrganization organization;
    const std::optional<QString> id = string(member(object, "id"));
    const std::optional<QString> slug = text(member(object, "slug"));
    if (!id || !slug) return std::nullopt;
    organization.id = *id;
    organization.slug = *slug;
    const nlohmann::json &links = objectAt(object, "links");
    organization.regionURL = address(text(member(links, "regionUrl"))).value_or(SentryOAuthConfiguration::standard().authority);
    organization.name = text(member(object, "name")).value_or(*slug);
    organization.webURL = address(text(member(links, "organizationUrl")));
    return organization;
}

std::optional<SentryProject> project(const nlohmann::json &object)
{
    const std::optional<QString> id = string(member(object, "id"));
    const std::optional<QString> slug = text(member(object, "slug"));
    if (!id || !slug) return std::nullopt;
    return SentryProject{*id, *slug, text(member(object, "name")).value_or(*slug), text(member(object, "platform"))};
}

// Only the id is required. Other fields get a default or stay unset, so a sparse issue still
// appears in the list.
std::optional<SentryIssue> issue(const nlohmann::json &object)
{
    const std::optional<QString> id = string(member(object, "id"));
    if (!id) return std::nullopt;
    const nlohmann::json &project = objectAt(object, "project");
    const nlohmann::json &metadata = objectAt(object, "metadata");
    SentryIssue issue;
    issue.id = *id;
    issue.shortID = text(member(object, "shortId")).value_or(*id);
    issue.title = text(member(object, "title")).value_or(QStringLiteral("Untitled issue"));
    issue.culprit = text(member(object, "culprit")).value_or(QString());
    issue.permalink = address(text(member(object, "permalink")));
    issue.level = text(member(object, "level")).value_or(QStringLiteral("error"));
    issue.status = text(member(object, "status")).value_or(QStringLiteral("unresolved"));
    issue.substatus = text(member(object, "substatus"));
    issue.events = integer(member(object, "count"));
    issue.users = integer(member(object, "userCount"));
    // A date that can't be parsed stays unset and doesn't cost the issue.
    issue.firstSeen = SentryDate::parse(text(member(object, "firstSeen")));
    issue.lastSeen = SentryDate::parse(text(member(object, "lastSeen")));
    issue.projectID = string(member(project, "id")).value_or(QString());
    issue.projectSlug = text(member(project, "slug")).value_or(QString());
    issue.unhandled = boolean(member(object, "isUnhandled")).value_or(false);
    issue.errorType = text(member(metadata, "type"));
    issue.errorValue = text(member(metadata, "value"));
    return issue;
}

QList<SentryOrganization> organizations(const QByteArray &body)
{
    return listOf<SentryOrganization>(body, &organization);
}

QList<SentryProject> projects(const QByteArray &body)
{
    return listOf<SentryProject>(body, &project);
}

QList<SentryIssue> issues(const QByteArray &body)
{
    return listOf<SentryIssue>(body, &issue);
}

// With a single issue there is no list to leave it out of, so an object without a readable id
// throws.
SentryIssue singleIssue(const QByteArray &body)
{
    const nlohmann::json parsed = document(body);
    if (!parsed.is_object()) throw SentryError::invalidResponse();
    std::optional<SentryIssue> read = issue(parsed);
    if (!read) throw SentryError::invalidResponse();
    return std::move(*read);
}

SentryFrame frame(const nlohmann::json &object)
{
    // Takes the first key that holds text. An empty string counts as text and ends the search.
    const auto firstText = [&](std::initializer_list<const char *> keys) -> std::optional<QString> {
        for (const char *key : keys)
            if (std::optional<QString> value = text(member(object, key))) return value;
        return std::nullopt;
    };
    SentryFrame frame;
    frame.function = firstText({"function", "rawFunction", "symbol"});
    frame.module = text(member(object, "module"));
    frame.package = text(member(object, "package"));
    frame.file = firstText({"filename", "absPath"});
    frame.line = integral(member(object, "lineNo"));
    frame.inApp = boolean(member(object, "inApp")).value_or(false);
    frame.address = text(member(object, "instructionAddr"));
    return frame;
}

// Keeps the last frameLimit frames and reverses them. Sentry lists the oldest call first, so the
// result starts at the innermost call and the cut drops the outermost ones. With a limit of 3,
// frames 0 to 4 would come out as 4, 3, 2. One element that is no object empties the whole list.
QList<SentryFrame> frames(const nlohmann::json *stacktrace)
{
    if (!stacktrace || !stacktrace->is_object()) return {};
    const nlohmann::json *list = objectsAt(*stacktrace, "frames");
    if (!list) return {};
    QList<SentryFrame> read;
    const qsizetype count = qsizetype(list->size());
    const qsizetype first = std::max<qsizetype>(0, count - SentryEventDetail::frameLimit);
    read.reserve(count - first);
    for (qsizetype i = count - 1; i >= first; --i) read.append(frame((*list)[std::size_t(i)]));
    return read;
}

SentryException exception(const nlohmann::json &object)
{
    SentryException exception;
    exception.type = text(member(object, "type")).value_or(QStringLiteral("Error"));
    exception.value = text(member(object, "value"));
    if (const nlohmann::json *mechanism = member(object, "mechanism"); mechanism && mechanism->is_object()) {
        exception.mechanism = text(member(*mechanism, "type"));
        // Stays optional: an event that doesn't say whether it was handled differs from one that
        // says false.
        exception.handled = boolean(member(*mechanism, "handled"));
    }
    exception.frames = frames(member(object, "stacktrace"));
    return exception;
}

SentryBreadcrumb breadcrumb(const nlohmann::json &object)
{
    SentryBreadcrumb crumb;
    crumb.timestamp = SentryDate::parse(text(member(object, "timestamp")));
    crumb.category = text(member(object, "category"));
    if (!crumb.category) crumb.category = text(member(object, "type"));
    crumb.level = text(member(object, "level"));
    crumb.message = text(member(object, "message"));
    return crumb;
}

std::optional<QString> contextSummary(const char *name, std::initializer_list<const char *> keys, const nlohmann::json &contexts)
{
    const nlohmann::json *context = member(contexts, name);
    if (!context || !context->is_object()) return std::nullopt;
    QStringList texts;
    for (const char *key : keys)
        if (std::optional<QString> value = string(member(*context, key)); value && !value->isEmpty()) texts.append(*value);
    if (texts.isEmpty()) return std::nullopt;
    return texts.join(QLatin1Char(' '));
}

// Only the body as a whole can throw here. Inside it, each part is read on its own, and a part
// that is missing or malformed is left at its default or skipped.
SentryEventDetail eventDetail(const QByteArray &body, const QString &issueID)
{
    const nlohmann::json parsed = document(body);
    if (!parsed.is_object() && !parsed.is_array()) throw platform::dataFormatError();
    if (!parsed.is_object()) throw SentryError::invalidResponse();

    SentryEventDetail detail;
    detail.eventID = string(member(parsed, "eventID")).value_or(string(member(parsed, "id")).value_or(QString()));
    detail.issueID = issueID;
    detail.date = SentryDate::parse(text(member(parsed, "dateCreated")));

    // Collected before the fields that fall back on them. A repeated key keeps its last value, and
    // one stray element in the list leaves no tags at all.
    QHash<QString, QString> tags;
    if (const nlohmann::json *list = objectsAt(parsed, "tags")) {
        for (const nlohmann::json &tag : *list) {
            const std::optional<QString> key = text(member(tag, "key"));
            const std::optional<QString> value = string(member(tag, "value"));
            if (key && value) tags.insert(*key, *value);
        }
    }
    const auto tag = [&](const char *key) -> std::optional<QString> {
        const auto found = tags.constFind(QString::fromLatin1(key));
        return found == tags.constEnd() ? std::nullopt : std::optional<QString>(*found);
    };
    detail.release = text(member(objectAt(parsed, "release"), "version"));
    if (!detail.release) detail.release = tag("release");
    detail.environment = tag("environment");

    const nlohmann::json &contexts = objectAt(parsed, "contexts");
    detail.operatingSystem = contextSummary("os", {"name", "version", "build"}, contexts);
    if (!detail.operatingSystem) detail.operatingSystem = tag("os");
    detail.device = contextSummary("device", {"model", "family"}, contexts);
    if (!detail.device) detail.device = tag("device");
    detail.app = contextSummary("app", {"app_name", "app_version", "app_build"}, contexts);

    const nlohmann::json *entries = objectsAt(parsed, "entries");
    // An event without usable entries still returns what the tags and contexts gave.
    if (!entries) return detail;
    for (const nlohmann::json &entry : *entries) {
        const std::optional<QString> type = text(member(entry, "type"));
        if (!type) continue;
        const nlohmann::json &data = objectAt(entry, "data");
        if (*type == QLatin1String("exception")) {
            // Cleared first, so a later exception entry replaces an earlier one instead of adding
            // to it. The values are then read backwards: for a list A, B the result is B, A, which
            // puts the outermost exception of a chain first.
            detail.exceptions.clear();
            if (const nlohmann::json *values = objectsAt(data, "values"))
                for (auto value = values->rbegin(); value != values->rend(); ++value) detail.exceptions.append(exception(*value));
        } else if (*type == QLatin1String("stacktrace")) {
            // A message event's stack, as the service's own examples have it.
            detail.eventFrames = frames(&data);
        } else if (*type == QLatin1String("message")) {
            // The formatted text wins over the raw template, and empty text in both counts as no
            // message.
            detail.message = text(member(data, "formatted"));
            if (!detail.message || detail.message->isEmpty()) detail.message = text(member(data, "message"));
            if (detail.message && detail.message->isEmpty()) detail.message.reset();
        } else if (*type == QLatin1String("threads")) {
            const nlohmann::json *threads = objectsAt(data, "values");
            if (!threads) continue;
            const nlohmann::json *picked = nullptr;
            // The order of the flags matters more than that of the threads: a crashed thread
            // anywhere in the list beats a current one before it. With neither flag set, no thread
            // is shown.
            for (const char *flag : {"crashed", "current"}) {
                for (const nlohmann::json &thread : *threads) {
                    // Comparing the optional with true rejects a missing flag as well as a false
                    // one.
                    if (boolean(member(thread, flag)) == true) {
                        picked = &thread;
                        break;
                    }
                }
                if (picked) break;
            }
            if (!picked) continue;
            detail.threadName = text(member(*picked, "name"));
            // An unnamed thread is labelled by its id, so id 5 gives "Thread 5".
            if (!detail.threadName) {
                if (const std::optional<QString> id = string(member(*picked, "id"))) detail.threadName = QStringLiteral("Thread ") + *id;
            }
            detail.threadFrames = frames(member(*picked, "stacktrace"));
        } else if (*type == QLatin1String("breadcrumbs")) {
            detail.breadcrumbs.clear();
            if (const nlohmann::json *values = objectsAt(data, "values")) {
                // Keeps the last breadcrumbLimit elements in their given order, unlike frames. The
                // sizes are compared before subtracting because an unsigned difference would wrap
                // round for a shorter list.
                const std::size_t first = values->size() > std::size_t(SentryEventDetail::breadcrumbLimit)
                                              ? values->size() - std::size_t(SentryEventDetail::breadcrumbLimit)
                                              : 0;
                for (std::size_t i = first; i < values->size(); ++i) detail.breadcrumbs.append(breadcrumb((*values)[i]));
            }
        } else if (*type == QLatin1String("debugmeta")) {
            detail.missingImages.clear();
            if (const nlohmann::json *images = objectsAt(data, "images")) {
                for (const nlohmann::json &image : *images) {
                    const std::optional<QString> status = text(member(image, "debug_status"));
                    // An image without a status also differs from both texts and is skipped.
                    if (status != QLatin1String("missing") && status != QLatin1String("malformed")) continue;
                    std::optional<QString> name = lastPathComponent(text(member(image, "code_file")));
                    // The debug id stands in only when there is no code file, and an image with
                    // neither is left out.
                    if (!name) name = text(member(image, "debug_id"));
                    if (name) detail.missingImages.append(*name);
                }
            }
        }
    }
    return detail;
}

} // namespace SentryDecoding

} // namespace orvane
