#include "OrvaneHarnessCore/Diagnostics/DiagnosticLogWriter.h"

#include "OrvaneHarnessCore/Diagnostics/DiagnosticLogDetails.h"
#include "Platform/Characters.h"
#include "Platform/CoreWork.h"
#include "Platform/FileOperations.h"
#include "Platform/Utf8.h"
#include "TavrinCore/TavrinError.h"

#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimeZone>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

namespace {

constexpr qint64 retentionSeconds = 518'400; // today and the six days before
// Lines gathered before each write of a batch; their entries' bytes are given back as they are written.
constexpr qsizetype writeChunkBytes = 65'536;
const QString notRegularFile = QStringLiteral("The log path is not a regular file.");

QString dayText(const QDateTime &moment)
{
    return moment.toUTC().date().toString(Qt::ISODate);
}

QString timestampText(const QDateTime &moment)
{
    return moment.toUTC().toString(Qt::ISODate);
}

// The numeric code of a failure: the system's error number, or 1 for the writer's own errors.
int failureCode(const std::exception &error)
{
    const auto carried = tavrin::errorDomainAndCode(error);
    return carried ? int(carried->second) : 1;
}

[[noreturn]] void throwSystem(const QString &action, int error)
{
    throw platform::FileError(QStringLiteral("%1: %2.").arg(action, platform::systemErrorText(error)), error);
}

class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0) ::close(m_fd); // a closing error is of no consequence here
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

int openRetrying(const QString &path, int flags, mode_t mode = 0)
{
    const QByteArray native = QFile::encodeName(path);
    int fd;
    do {
        fd = ::open(native.constData(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

void writeAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR) continue;
            throwSystem(QStringLiteral("Could not write the diagnostic log"), errno);
        }
        data += written;
        left -= written;
    }
}

// Up to `count` bytes from the current position; fewer at the end of the file.
QByteArray readUpTo(int fd, qint64 count)
{
    QByteArray buffer(qsizetype(count), Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < buffer.size()) {
        const ssize_t got = ::read(fd, buffer.data() + filled, size_t(buffer.size() - filled));
        if (got < 0) {
            if (errno == EINTR) continue;
            throwSystem(QStringLiteral("Could not read the diagnostic log"), errno);
        }
        if (got == 0) break;
        filled += got;
    }
    buffer.truncate(filled);
    return buffer;
}

off_t seekTo(int fd, off_t offset, int whence)
{
    const off_t position = ::lseek(fd, offset, whence);
    if (position < 0) throwSystem(QStringLiteral("Could not read the diagnostic log"), errno);
    return position;
}

// The first word of a saved line as a moment: whole-second internet date-time, "Z" or an offset.
std::optional<QDateTime> lineTimestamp(const QString &line)
{
    thread_local const QRegularExpression stamp(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(Z|[+-]\\d{2}:\\d{2})$"));
    const qsizetype blank = line.indexOf(QLatin1Char(' '));
    if (blank < 0) return std::nullopt;
    const QString word = line.left(blank);
    if (!stamp.match(word).hasMatch()) return std::nullopt;
    QDateTime moment = QDateTime::fromString(word, Qt::ISODate);
    if (!moment.isValid()) return std::nullopt;
    return moment;
}

} // namespace

DiagnosticLogWriter::DiagnosticLogWriter(QString directory, platform::UserDefaults defaults, Clock clock,
                                         qint64 maximumFileBytes, double interval)
    : m_directory(std::move(directory)), m_defaults(std::move(defaults)), m_clock(std::move(clock)), m_interval(interval),
      m_maximumFileBytes(std::max(maximumFileBytes, minimumFileBytes)),
      m_queue(QString::fromLatin1(queueLabel), platform::SerialQueue::QualityOfService::utility)
{
    if (const auto stored = m_defaults.doubleValue(QString::fromLatin1(untilKey)); stored && std::isfinite(*stored)) {
        const QDateTime until = QDateTime::fromMSecsSinceEpoch(qint64(std::llround(*stored * 1000)), Qt::UTC);
        if (until > m_clock() && until <= m_clock().addMSecs(qint64(std::llround(m_interval * 1000)))) m_enabledUntil = until;
    }
    m_queue.sync([this] {
        if (!m_enabledUntil) m_defaults.remove(QString::fromLatin1(untilKey));
        retentionPass(m_clock());
        scheduleExpiry();
        setAccepting();
    });
}

DiagnosticLogWriter::~DiagnosticLogWriter()
{
    // What was recorded is still written. A pending expiry still runs as the queue winds down; a stale
    // generation makes it do nothing.
    m_queue.sync([this] {
        drain();
        ++m_timerGeneration;
        closeFile();
    });
}

void DiagnosticLogWriter::onChange(std::function<void()> handler)
{
    auto shared = handler ? std::make_shared<const std::function<void()>>(std::move(handler)) : nullptr;
    m_queue.sync([this, &shared] { m_changed = std::move(shared); });
}

DiagnosticLogWriter::Status DiagnosticLogWriter::status()
{
    Status result;
    m_queue.sync([this, &result] {
        drain();
        checkedNow();
        result = Status{m_enabledUntil, m_issue};
    });
    return result;
}

void DiagnosticLogWriter::setEnabled(bool enabled)
{
    m_queue.sync([this, enabled] {
        drain();
        if (m_stopped) return;
        const QDateTime now = m_clock();
        expiryCheck(now);
        if (m_enabledUntil.has_value() == enabled) return;
        if (enabled) {
            switchOn(now);
        } else {
            write(QStringLiteral("notice"), QStringLiteral("logging"), QStringLiteral("Diagnostic logging disabled."));
            expire();
            notify();
        }
    });
}

void DiagnosticLogWriter::switchOn(const QDateTime &now)
{
    const QDateTime until = now.addMSecs(qint64(std::llround(m_interval * 1000)));
    m_enabledUntil = until;
    m_defaults.set(QString::fromLatin1(untilKey), double(until.toMSecsSinceEpoch()) / 1000.0);
    m_issue.reset();
    scheduleExpiry();
    setAccepting();
    write(QStringLiteral("notice"), QStringLiteral("logging"), QStringLiteral("Diagnostic logging enabled for one week."));
    notify();
}

qint64 DiagnosticLogWriter::entryBytes(const QString &level, const QString &category, const QString &message)
{
    // The texts' code units and the entry with its three string headers.
    return qint64(sizeof(Entry)) + 3 * 32 + 2 * (level.size() + category.size() + message.size());
}

QString DiagnosticLogWriter::droppedMessage(quint64 count)
{
    return QStringLiteral("Diagnostic logging dropped %1 %2 that came faster than they could be saved.")
        .arg(QString::number(count), count == 1 ? QStringLiteral("entry") : QStringLiteral("entries"));
}

void DiagnosticLogWriter::record(QString level, QString category, QString message)
{
    // Off or stopped: dropped here, without touching the queue.
    if (!m_accepting.load(std::memory_order_acquire)) return;
    const qint64 bytes = entryBytes(level, category, message);
    {
        std::lock_guard lock(m_pendingLock);
        if (m_pendingBytes + bytes > queueLimitBytes) {
            ++m_dropped;
            return;
        }
        m_pendingBytes += bytes;
        m_pending.push_back(Entry{std::move(level), std::move(category), std::move(message), bytes});
        // One item on the queue at a time: entries recorded while it waits or writes join its next batch.
        if (m_drainScheduled) return;
        m_drainScheduled = true;
    }
    m_queue.async([this] { drain(); });
}

void DiagnosticLogWriter::drain()
{
    quint64 dropped = 0;
    {
        std::lock_guard lock(m_pendingLock);
        m_drainScheduled = false;
        if (m_pending.empty() && m_dropped == 0) return;
        m_writing.swap(m_pending); // the emptied vector keeps its capacity for the next batch
        dropped = std::exchange(m_dropped, 0);
    }
    const auto release = [this](qint64 bytes) {
        std::lock_guard lock(m_pendingLock);
        m_pendingBytes -= bytes;
    };
    const QDateTime now = m_clock();
    expiryCheck(now);
    const bool writing = m_enabledUntil && !m_stopped;
    if (writing) retentionPass(now);
    QList<QByteArray> lines;
    qsizetype gathered = 0;
    qint64 held = 0;
    const auto writeOut = [&] {
        if (!lines.isEmpty()) {
            try {
                appendLines(now, lines);
                if (m_issue) {
                    m_issue.reset();
                    notify();
                }
            } catch (const std::exception &error) {
                setIssue(QStringLiteral("Diagnostic logs could not be saved. Check access to the log folder. (%1)")
                             .arg(QString::number(failureCode(error))));
            }
        }
        lines.clear();
        gathered = 0;
        release(std::exchange(held, 0));
    };
    for (Entry &entry : m_writing) {
        held += entry.bytes;
        if (writing) {
            lines.push_back(line(now, entry.level, entry.category, entry.message));
            gathered += lines.last().size();
        }
        entry = Entry();
        if (gathered >= writeChunkBytes) writeOut();
    }
    if (writing && dropped > 0) lines.push_back(line(now, QStringLiteral("warning"), QStringLiteral("logging"), droppedMessage(dropped)));
    writeOut();
    m_writing.clear();
}

void DiagnosticLogWriter::flush()
{
    m_queue.sync([this] { drain(); });
}

QByteArray DiagnosticLogWriter::exportLog(DiagnosticLogWindow window)
{
    QByteArray result;
    m_queue.sync([this, window, &result] {
        drain();
        const QDateTime now = checkedNow();
        const QDateTime start = now.addMSecs(-qint64(std::llround(duration(window) * 1000)));
        const QString startDay = dayText(start);
        for (const QString &name : listLogFiles()) {
            if (name.mid(7, name.size() - 11) < startDay) continue;
            const QByteArray bytes = platform::readFile(pathOf(name));
            const auto *begin = reinterpret_cast<const unsigned char *>(bytes.constData());
            if (!platform::isValidUtf8(begin, begin + bytes.size()))
                throw DiagnosticLogError(QStringLiteral("The diagnostic log “%1” is not valid UTF-8 text.").arg(name));
            const QString text = QString::fromUtf8(bytes);
            for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
                const auto stamp = lineTimestamp(line);
                if (!stamp || *stamp < start) continue;
                result.append(line.toUtf8()).append('\n');
            }
        }
    });
    return result;
}

QByteArray DiagnosticLogWriter::exportLog(qint64 maximumBytes)
{
    QByteArray result;
    m_queue.sync([this, maximumBytes, &result] {
        drain();
        checkedNow();
        if (m_issue) throw DiagnosticLogError(*m_issue);
        qint64 budget = std::max<qint64>(maximumBytes, 0);
        QList<QByteArray> pieces;
        const QStringList names = listLogFiles();
        for (auto name = names.crbegin(); name != names.crend() && budget >= 1; ++name) {
            const QString path = pathOf(*name);
            Descriptor file(openRetrying(path, O_RDONLY | O_NOFOLLOW));
            if (file.fd() < 0) throwSystem(QStringLiteral("Could not read the diagnostic log"), errno);
            const off_t end = seekTo(file.fd(), 0, SEEK_END);
            seekTo(file.fd(), std::max<off_t>(end - off_t(budget), 0), SEEK_SET);
            QByteArray piece = readUpTo(file.fd(), budget);
            budget -= piece.size();
            pieces.prepend(std::move(piece));
        }
        for (const QByteArray &piece : pieces) result.append(piece);
    });
    return result;
}

void DiagnosticLogWriter::deleteLogs()
{
    m_queue.sync([this] {
        drain();
        closeFile();
        for (const QString &name : listLogFiles()) {
            if (::unlink(QFile::encodeName(pathOf(name)).constData()) != 0)
                throwSystem(QStringLiteral("Could not remove “%1”").arg(name), errno);
        }
        m_issue.reset();
        notify();
    });
}

void DiagnosticLogWriter::stop()
{
    m_queue.sync([this] {
        drain();
        m_stopped = true;
        setAccepting();
        ++m_timerGeneration;
        m_changed.reset();
        closeFile();
    });
}

QString DiagnosticLogWriter::fileName(const QDateTime &moment)
{
    return QStringLiteral("orvane-") + dayText(moment) + QStringLiteral(".log");
}

QString DiagnosticLogWriter::redacted(const QString &message)
{
    using Pattern = QRegularExpression;
    constexpr auto options = Pattern::UseUnicodePropertiesOption;
    // A credential's key: a run of letters, digits, "_" and "-" ending in one of the secret words
    // ("password", "client_secret", "refreshToken", "X-Api-Key"). The run is taken whole and checked from
    // its end, so matching stays linear however long the text.
    static const QString key = QStringLiteral(
        "(?<![A-Za-z0-9_-])([A-Za-z0-9_-]++)"
        "(?<=password|passwd|secret|token|apikey|api_key|api-key|authorizationcode)");
    // Quoted values are taken whole, before the unquoted rule could stop at their first blank.
    thread_local const Pattern quoted(QStringLiteral("(?i)(\"?)") + key + QStringLiteral("\\1(\\s*[:=]\\s*)\"(?:[^\"\\\\]|\\\\.)*\""),
                                      options);
    thread_local const Pattern bearer(QStringLiteral("(?i)\\bBearer\\s+[A-Za-z0-9._~+/=-]+"), options);
    thread_local const Pattern basic(
        QStringLiteral("(?i)\\bBasic\\s+(?:[A-Za-z0-9+/]{4})+(?:[A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?(?![A-Za-z0-9+/=])"), options);
    thread_local const Pattern assignment(QStringLiteral("(?i)") + key + QStringLiteral("\\s*[:=]\\s*[^\\s,;]+"), options);
    thread_local const Pattern query(QStringLiteral("([?&](?:code|state)=)[^&\\s#]+"), options);

    QString text = DiagnosticLogDetails::redactingURLCredentials(message);
    text.replace(quoted, QStringLiteral("\\1\\2\\1\\3\"[redacted]\""));
    text.replace(bearer, QStringLiteral("Bearer [redacted]"));
    text.replace(basic, QStringLiteral("Basic [redacted]"));
    text.replace(assignment, QStringLiteral("\\1=[redacted]"));
    text.replace(query, QStringLiteral("\\1[redacted]"));
    return text;
}

QDateTime DiagnosticLogWriter::checkedNow()
{
    const QDateTime now = m_clock();
    expiryCheck(now);
    retentionPass(now);
    return now;
}

void DiagnosticLogWriter::expiryCheck(const QDateTime &now)
{
    if (m_enabledUntil && now >= *m_enabledUntil) {
        expire();
        notify();
    }
}

void DiagnosticLogWriter::expire()
{
    ++m_timerGeneration;
    m_enabledUntil.reset();
    m_defaults.remove(QString::fromLatin1(untilKey));
    setAccepting();
}

void DiagnosticLogWriter::setAccepting()
{
    m_accepting.store(m_enabledUntil.has_value() && !m_stopped, std::memory_order_release);
}

void DiagnosticLogWriter::scheduleExpiry()
{
    const quint64 generation = ++m_timerGeneration;
    if (!m_enabledUntil) return;
    const qint64 remaining = m_clock().msecsTo(*m_enabledUntil);
    if (remaining <= 0) {
        expire();
        return;
    }
    m_queue.asyncAfter(std::chrono::milliseconds(remaining), [this, generation] {
        if (generation != m_timerGeneration || m_stopped) return;
        expire();
        notify();
    });
}

void DiagnosticLogWriter::notify()
{
    if (!m_changed) return;
    platform::startMarked(platform::coreThreadPool(), [handler = m_changed] { (*handler)(); });
}

void DiagnosticLogWriter::setIssue(const QString &issue)
{
    if (m_issue == issue) return;
    m_issue = issue;
    notify();
}

void DiagnosticLogWriter::write(const QString &level, const QString &category, const QString &message)
{
    try {
        const QDateTime now = m_clock();
        retentionPass(now);
        appendLines(now, {line(now, level, category, message)});
        if (m_issue) {
            m_issue.reset();
            notify();
        }
    } catch (const std::exception &error) {
        setIssue(QStringLiteral("Diagnostic logs could not be saved. Check access to the log folder. (%1)")
                     .arg(QString::number(failureCode(error))));
    }
}

QByteArray DiagnosticLogWriter::wholeLine(const QDateTime &now, const QString &level, const QString &category, const QString &message)
{
    // No more characters than code units: a short message needs no count.
    QString cleaned = redacted(message.size() <= messageCharacterLimit ? message
                                                                        : platform::leadingCharacters(message, messageCharacterLimit));
    cleaned.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return (timestampText(now) + QStringLiteral(" [") + level + QStringLiteral("] [") + category + QStringLiteral("] ") + cleaned + QLatin1Char('\n'))
        .toUtf8();
}

QByteArray DiagnosticLogWriter::line(const QDateTime &now, const QString &level, const QString &category, const QString &message) const
{
    QByteArray bytes = wholeLine(now, level, category, message);
    bytes.truncate(qsizetype(m_maximumFileBytes / 2));
    return bytes;
}

qint64 DiagnosticLogWriter::lineBytes(const QString &level, const QString &category, const QString &message)
{
    // Every time of the log's years is written in as many bytes as now.
    return wholeLine(QDateTime::currentDateTimeUtc(), level, category, message).size();
}

void DiagnosticLogWriter::openDayFile(const QString &path)
{
    struct stat info {};
    if (m_file >= 0 && m_filePath == path) {
        // Still the day's file, unless it was removed meanwhile.
        if (::fstat(m_file, &info) == 0 && info.st_nlink > 0 && S_ISREG(info.st_mode)) {
            m_fileSize = info.st_size;
            return;
        }
    }
    closeFile();
    platform::createDirectories(m_directory, 0700);
    // Never through a link: a link or anything else planted under the day's name is refused untouched.
    int fd = openRetrying(path, O_RDWR | O_APPEND | O_NOFOLLOW);
    if (fd < 0 && errno == ENOENT) {
        fd = openRetrying(path, O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
        if (fd < 0) throw DiagnosticLogError(QStringLiteral("Cannot create the diagnostic log."));
    }
    if (fd < 0 && (errno == ELOOP || errno == EISDIR)) throw DiagnosticLogError(notRegularFile);
    if (fd < 0) throwSystem(QStringLiteral("Could not open the diagnostic log"), errno);
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        throwSystem(QStringLiteral("Could not open the diagnostic log"), error);
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        throw DiagnosticLogError(notRegularFile);
    }
    m_file = fd;
    m_filePath = path;
    m_fileSize = info.st_size;
}

void DiagnosticLogWriter::closeFile()
{
    if (m_file >= 0) ::close(m_file); // a closing error is of no consequence here
    m_file = -1;
    m_filePath.clear();
}

void DiagnosticLogWriter::appendLines(const QDateTime &now, const QList<QByteArray> &lines)
{
    openDayFile(pathOf(fileName(now)));
    try {
        QByteArray batch;
        for (const QByteArray &line : lines) {
            if (m_fileSize + batch.size() + line.size() > m_maximumFileBytes) {
                writeAll(m_file, batch);
                m_fileSize += batch.size();
                batch.clear();
                // Start again with the marker and the newest whole lines of the file's last half.
                const qint64 half = m_maximumFileBytes / 2;
                const qint64 from = m_fileSize < half ? 0 : m_fileSize - half;
                QByteArray tail(qsizetype(m_fileSize - from), Qt::Uninitialized);
                qsizetype filled = 0;
                while (filled < tail.size()) {
                    const ssize_t got = ::pread(m_file, tail.data() + filled, size_t(tail.size() - filled), off_t(from + filled));
                    if (got < 0 && errno == EINTR) continue;
                    if (got < 0) throwSystem(QStringLiteral("Could not read the diagnostic log"), errno);
                    if (got == 0) break;
                    filled += got;
                }
                tail.truncate(filled);
                const qsizetype lineFeed = tail.indexOf('\n');
                const QByteArray kept = QByteArray(truncationMarker) + (lineFeed < 0 ? QByteArray() : tail.mid(lineFeed + 1));
                if (::ftruncate(m_file, 0) != 0) throwSystem(QStringLiteral("Could not write the diagnostic log"), errno);
                writeAll(m_file, kept); // appended, so at the start of the emptied file
                m_fileSize = kept.size();
            }
            batch += line;
        }
        writeAll(m_file, batch);
        m_fileSize += batch.size();
    } catch (...) {
        closeFile();
        throw;
    }
}

void DiagnosticLogWriter::retentionPass(const QDateTime &now)
{
    const QString today = dayText(now);
    if (m_maintenanceDay == today) return;
    const QString oldest = QStringLiteral("orvane-") + dayText(now.addSecs(-retentionSeconds)) + QStringLiteral(".log");
    const QString newest = QStringLiteral("orvane-") + today + QStringLiteral(".log");
    try {
        for (const QString &name : listLogFiles()) {
            if (name >= oldest && name <= newest) continue;
            if (pathOf(name) == m_filePath) closeFile();
            if (::unlink(QFile::encodeName(pathOf(name)).constData()) != 0)
                throwSystem(QStringLiteral("Could not remove “%1”").arg(name), errno);
        }
        m_maintenanceDay = today;
    } catch (const std::exception &error) {
        m_issue = QStringLiteral("Diagnostic log retention could not be checked. (%1)").arg(QString::number(failureCode(error)));
    }
}

QStringList DiagnosticLogWriter::listLogFiles() const
{
    thread_local const QRegularExpression logName(QStringLiteral("^orvane-\\d{4}-\\d{2}-\\d{2}\\.log$"),
                                                  QRegularExpression::UseUnicodePropertiesOption);
    DIR *folder = ::opendir(QFile::encodeName(m_directory).constData());
    if (!folder) {
        if (errno == ENOENT) return {};
        throwSystem(QStringLiteral("Could not list the diagnostic logs"), errno);
    }
    QStringList names;
    errno = 0;
    while (const dirent *entry = ::readdir(folder)) {
        const QString name = QFile::decodeName(entry->d_name);
        struct stat info {};
        if (logName.match(name).hasMatch() && ::fstatat(::dirfd(folder), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISREG(info.st_mode))
            names.push_back(name);
        errno = 0;
    }
    const int error = errno;
    ::closedir(folder);
    if (error != 0) throwSystem(QStringLiteral("Could not list the diagnostic logs"), error);
    std::sort(names.begin(), names.end());
    return names;
}

QString DiagnosticLogWriter::pathOf(const QString &name) const
{
    return m_directory + QLatin1Char('/') + name;
}

} // namespace orvane
