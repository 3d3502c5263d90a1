#pragma once
#include "Platform/SystemLog.h"

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QString>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <source_location>

namespace tavrin {

// Where a log call was made: the caller's file identifier ("Module/File"), function name and line.
struct LogSite {
    QString file;
    QString function;
    int line = 0;

    LogSite(QString file, QString function, int line) : file(std::move(file)), function(std::move(function)), line(line) {}
    // The call site, in the short forms the log line uses ("Module/File" and "name()").
    LogSite(const std::source_location &location = std::source_location::current());
};

enum class LogLevel { debug, info, notice, warning, error };
QString toString(LogLevel level);
std::optional<LogLevel> logLevelFromString(const QString &text);

struct DiagnosticLogEntry {
    QDateTime at;
    LogLevel level = LogLevel::info;
    QString category;
    QString message;
    bool operator==(const DiagnosticLogEntry &) const = default;
};

struct DiagnosticLog {
    QList<DiagnosticLogEntry> entries;
    // The last `limit` entries, one line each: UTC time to whole seconds, level, category, message.
    QString text(int limit) const;
    bool operator==(const DiagnosticLog &) const = default;
};

// The one logger of the system. Each message goes, on the caller's thread, to the system log, into the
// process-wide ring of recent entries (all but debug) and to the optional process-wide sink.
class TavrinLogger {
public:
    using Level = LogLevel;
    using Sink = std::function<void(LogLevel level, const QString &category, const QString &line)>;
    static constexpr int recentEntryLimit = 500;

    explicit TavrinLogger(const QString &category, const QString &subsystem = defaultSubsystem());

    // The main bundle's identifier, or "com.zembra.Tavrin" when the process has none.
    static QString defaultSubsystem();

    const QString &category() const { return m_category; }
    const platform::SystemLog &systemLog() const { return m_log; }

    void debug(const QString &message, const LogSite &site = LogSite()) const noexcept;
    void info(const QString &message, const LogSite &site = LogSite()) const noexcept;
    void notice(const QString &message, const LogSite &site = LogSite()) const noexcept;
    void warning(const QString &message, const LogSite &site = LogSite()) const noexcept;
    void error(const QString &message, const LogSite &site = LogSite()) const noexcept;
    void error(const QString &message, const std::exception &error, const LogSite &site = LogSite()) const noexcept;
    void error(const QString &message, const std::exception_ptr &error, const LogSite &site = LogSite()) const noexcept;
    // Into the ring and to the sink alone, never the system log, which is the terminal here: what a saved
    // diagnostic log needs and the terminal would only repeat (the memory footprint, say).
    void toDiagnosticLog(LogLevel level, const QString &message, const LogSite &site = LogSite()) const noexcept;

    static std::optional<Sink> sink();
    static void setSink(std::optional<Sink> sink);

    static QList<DiagnosticLogEntry> recentEntries(int limit);
    static QString recentText(int limit);

    // "[File:line] function → message"
    static QString composeLine(const LogSite &site, const QString &message);

private:
    void log(LogLevel level, const QString &message, const LogSite &site) const noexcept;
    void record(LogLevel level, const QString &line) const;

    platform::SystemLog m_log;
    QString m_category;
};

// Whole seconds followed by "s"; the fraction is dropped ("5s" for 5.9 seconds).
QString secondsDescription(std::chrono::nanoseconds duration);
// Seconds as a floating-point number.
double totalSeconds(std::chrono::nanoseconds duration);

} // namespace tavrin
