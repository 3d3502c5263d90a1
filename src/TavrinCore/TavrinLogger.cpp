/*
 * Composes each message into one line with its call site and hands it to the system log, a bounded
 * ring of recent entries and an optional sink. The ring and the sink are shared by the whole
 * process, each behind its own mutex, while a logger object holds just its category and system log
 * handle. Messages pass through log(), or through toDiagnosticLog() to bypass the system log, and
 * both end in record(). Reports from the platform layer join the same path through a hook
 * installed during static initialization.
 */
#include "TavrinCore/TavrinLogger.h"

#include "Platform/Bundle.h"
#include "Platform/PlatformLog.h"
#include "TavrinCore/TavrinError.h"

#include <QtCore/QTimeZone>

#include <mutex>

namespace tavrin {

namespace {

// The lock guards log; it must be held for reading as well as writing, since record() may run on
// several threads.
struct Ring {
    std::mutex lock;
    DiagnosticLog log;
};

// The sink is held by shared_ptr so that record() can copy the pointer under the lock and call the
// sink after releasing it, even if setSink() replaces it meanwhile.
struct SinkBox {
    std::mutex lock;
    std::shared_ptr<const TavrinLogger::Sink> sink;
};

Ring &ring()
{
    static auto *r = new Ring; // lives for the process; loggers may run during static destruction
    return *r;
}

SinkBox &sinkBox()
{
    static auto *box = new SinkBox;
    return *box;
}

platform::SystemLog::Type systemLogType(LogLevel level)
{
    switch (level) {
    case LogLevel::debug: return platform::SystemLog::Type::debug;
    case LogLevel::info: return platform::SystemLog::Type::info;
    case LogLevel::notice: return platform::SystemLog::Type::defaultType;
    // Warnings and errors share one system log type; only the ring and the sink keep them apart.
    case LogLevel::warning:
    case LogLevel::error: return platform::SystemLog::Type::error;
    }
    return platform::SystemLog::Type::info;
}

// "Module/File" from a source path: the last two components, without the extension.
QString fileIdentifier(const char *path)
{
    const QString full = QString::fromUtf8(path);
    const int slash = full.lastIndexOf(QLatin1Char('/'));
    QString name = full.mid(slash + 1);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot in first position is kept, so a name such as ".hidden" does not become empty.
    if (dot > 0) name.truncate(dot);
    if (slash <= 0) return name;
    // For "src/TavrinCore/TavrinError.cpp" slash is 14 and previous is 3, so the 10 characters
    // from index 4 give "TavrinCore/TavrinError". With a single directory previous is -1 and the
    // copy starts at 0.
    const int previous = full.lastIndexOf(QLatin1Char('/'), slash - 1);
    return full.mid(previous + 1, slash - previous - 1) + QLatin1Char('/') + name;
}

// "name()" from the compiler's full signature ("void ns::Type::name(int) const").
QString shortFunctionName(const char *signature)
{
    const QString full = QString::fromUtf8(signature);
    int open = full.indexOf(QLatin1Char('('));
    if (open < 0) return full;
    // Skip operator() and similar: the parameter list is the first "(" after the name.
    if (full.mid(0, open).endsWith(QLatin1String("operator"))) open = full.indexOf(QLatin1Char('('), open + 2);
    if (open < 0) return full;
    // Walks back from the parameter list to the character that ends the return type or scope. In
    // "void ns::Type::name(int) const" it stops at the ":" before "name".
    int start = open;
    while (start > 0) {
        const QChar c = full.at(start - 1);
        if (c == QLatin1Char(' ') || c == QLatin1Char(':') || c == QLatin1Char('*') || c == QLatin1Char('&')) break;
        --start;
    }
    return full.mid(start, open - start) + QStringLiteral("()");
}

// What the platform layer below reports goes through this logger like every other message.
const bool platformReportsLogged = [] {
    platform::setLogHook([](platform::LogSeverity severity, const QString &category, const QString &message,
                            const std::exception_ptr &error, const std::source_location &site) {
        const TavrinLogger log(category);
        if (severity == platform::LogSeverity::warning) {
            log.warning(message, LogSite(site));
        } else {
            log.error(message, error, LogSite(site));
        }
    });
    return true;
}();

} // namespace

LogSite::LogSite(const std::source_location &location)
    : file(fileIdentifier(location.file_name())), function(shortFunctionName(location.function_name())),
      line(static_cast<int>(location.line()))
{
}

QString toString(LogLevel level)
{
    switch (level) {
    case LogLevel::debug: return QStringLiteral("debug");
    case LogLevel::info: return QStringLiteral("info");
    case LogLevel::notice: return QStringLiteral("notice");
    case LogLevel::warning: return QStringLiteral("warning");
    case LogLevel::error: return QStringLiteral("error");
    }
    return {};
}

std::optional<LogLevel> logLevelFromString(const QString &text)
{
    for (LogLevel level : {LogLevel::debug, LogLevel::info, LogLevel::notice, LogLevel::warning, LogLevel::error}) {
        // Matching through toString keeps the two directions in step. The comparison is exact, so
        // "Warning" gives no level.
        if (toString(level) == text) return level;
    }
    return std::nullopt;
}

QString DiagnosticLog::text(int limit) const
{
    if (limit < 1) return {};
    const qsizetype count = std::min<qsizetype>(limit, entries.size());
    QStringList lines;
    lines.reserve(count);
    // Starts at the first of the last count entries: with 500 entries and a limit of 20, i runs
    // from 480 to 499, oldest first.
    for (qsizetype i = entries.size() - count; i < entries.size(); ++i) {
        const DiagnosticLogEntry &entry = entries.at(i);
        lines.push_back(entry.at.toUTC().toString(Qt::ISODate) + QLatin1Char(' ') + toString(entry.level) + QLatin1Char(' ')
                        + entry.category + QLatin1Char(' ') + entry.message);
    }
    return lines.join(QLatin1Char('\n'));
}

// The prefix goes into both the system log category and the stored one, so "net" appears as
// "tavrin.net" in all three destinations.
TavrinLogger::TavrinLogger(const QString &category, const QString &subsystem)
    : m_log(subsystem, QStringLiteral("tavrin.") + category), m_category(QStringLiteral("tavrin.") + category)
{
}

QString TavrinLogger::defaultSubsystem()
{
    return platform::Bundle::main().identifier().value_or(QStringLiteral("com.zembra.Tavrin"));
}

QString TavrinLogger::composeLine(const LogSite &site, const QString &message)
{
    const int slash = site.file.lastIndexOf(QLatin1Char('/'));
    return QLatin1Char('[') + site.file.mid(slash + 1) + QLatin1Char(':') + QString::number(site.line) + QStringLiteral("] ")
        + site.function + QStringLiteral(" \u2192 ") + message;
}

void TavrinLogger::debug(const QString &message, const LogSite &site) const noexcept { log(LogLevel::debug, message, site); }
void TavrinLogger::info(const QString &message, const LogSite &site) const noexcept { log(LogLevel::info, message, site); }
void TavrinLogger::notice(const QString &message, const LogSite &site) const noexcept { log(LogLevel::notice, message, site); }
void TavrinLogger::warning(const QString &message, const LogSite &site) const noexcept { log(LogLevel::warning, message, site); }
void TavrinLogger::error(const QString &message, const LogSite &site) const noexcept { log(LogLevel::error, message, site); }

void TavrinLogger::error(const QString &message, const std::exception &error, const LogSite &site) const noexcept
{
    // The text is built before log() is entered, so its own try block does not cover a failure
    // here; an exception leaving this noexcept method would end the process.
    try {
        log(LogLevel::error, message + QLatin1Char(' ') + safeLogDescription(error), site);
    } catch (...) {
    }
}

void TavrinLogger::error(const QString &message, const std::exception_ptr &error, const LogSite &site) const noexcept
{
    try {
        // A null error leaves the message as it is, instead of adding "unknown error".
        log(LogLevel::error, error ? message + QLatin1Char(' ') + safeLogDescription(error) : message, site);
    } catch (...) {
    }
}

void TavrinLogger::log(LogLevel level, const QString &message, const LogSite &site) const noexcept
{
    try {
        const QString line = composeLine(site, message);
        const auto type = systemLogType(level);
        // Only the system log depends on isEnabled; the ring and the sink get the line even when
        // that type is switched off.
        if (m_log.isEnabled(type)) m_log.write(type, line);
        record(level, line);
    } catch (...) {
        // Logging never fails.
    }
}

void TavrinLogger::toDiagnosticLog(LogLevel level, const QString &message, const LogSite &site) const noexcept
{
    try {
        record(level, composeLine(site, message));
    } catch (...) {
        // Logging never fails.
    }
}

// Appends to the ring, then calls the sink with neither lock held, so a sink may call
// recentEntries() or setSink() without deadlock. It also means that a sink can run on several
// threads at once and may still receive a line just after being replaced.
void TavrinLogger::record(LogLevel level, const QString &line) const
{
    // Debug lines skip the ring, so they cannot push out more useful entries, but they still reach
    // the sink.
    if (level != LogLevel::debug) {
        Ring &r = ring();
        std::lock_guard lock(r.lock);
        auto &entries = r.log.entries;
        // The time is read under the lock, so entries stay in time order unless the system clock
        // is set back.
        entries.push_back(DiagnosticLogEntry{QDateTime::currentDateTimeUtc(), level, m_category, line});
        // Drops the oldest entries: the 501st pushes out the one at index 0.
        if (entries.size() > recentEntryLimit) entries.remove(0, entries.size() - recentEntryLimit);
    }
    std::shared_ptr<const Sink> sink;
    {
        SinkBox &box = sinkBox();
        std::lock_guard lock(box.lock);
        sink = box.sink;
    }
    if (sink) (*sink)(level, m_category, line);
}

std::optional<TavrinLogger::Sink> TavrinLogger::sink()
{
    SinkBox &box = sinkBox();
    std::lock_guard lock(box.lock);
    if (!box.sink) return std::nullopt;
    return *box.sink;
}

void TavrinLogger::setSink(std::optional<Sink> sink)
{
    // An empty std::function counts as no sink; stored as one, it would throw
    // std::bad_function_call on each line. The allocation also happens before the lock is taken.
    auto replacement = sink && *sink ? std::make_shared<const Sink>(std::move(*sink)) : nullptr;
    SinkBox &box = sinkBox();
    // Declared outside the locked block so that it outlives the lock. Destroying the old sink may
    // run destructors of captured objects, and one that logs would otherwise block on this
    // non-recursive mutex.
    std::shared_ptr<const Sink> previous;
    {
        std::lock_guard lock(box.lock);
        previous = std::exchange(box.sink, std::move(replacement));
    }
    // `previous` is released here, outside the lock.
}

QList<DiagnosticLogEntry> TavrinLogger::recentEntries(int limit)
{
    if (limit < 1) return {};
    Ring &r = ring();
    std::lock_guard lock(r.lock);
    const auto &entries = r.log.entries;
    const qsizetype count = std::min<qsizetype>(limit, entries.size());
    // A limit above the number of entries returns them all, oldest first.
    return entries.mid(entries.size() - count);
}

QString TavrinLogger::recentText(int limit)
{
    Ring &r = ring();
    std::lock_guard lock(r.lock);
    // The lock is held while the text is built, because text() reads the live entries and does no
    // locking itself.
    return r.log.text(limit);
}

QString secondsDescription(std::chrono::nanoseconds duration)
{
    // duration_cast truncates toward zero, so 900 milliseconds gives "0s".
    return QString::number(std::chrono::duration_cast<std::chrono::seconds>(duration).count()) + QLatin1Char('s');
}

double totalSeconds(std::chrono::nanoseconds duration)
{
    return std::chrono::duration<double>(duration).count();
}

} // namespace tavrin
