/*
 * Stands in for the service and listens to the logger in client tests. A test pushes steps in the
 * order it expects requests, passes the transport to makeClient, waits for a call and then reads
 * sent(). Steps are used first in, first out. The recorder and the log capture keep their lists
 * behind a mutex, so a client may work on another thread while the test reads.
 */
#pragma once
// What the client's tests share: a transport that records each request and answers from a script, a
// client over it or over the real transport, and a capture of the log lines.
#include "TestSupport.h"
#include "TavrinCore/TavrinLogger.h"
#include "TavrinTransport/TavrinClient.h"
#include "TavrinTransport/URLSessionTransport.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <deque>
#include <memory>
#include <mutex>

namespace testing_support {

class RecordingTransport : public tavrin::TavrinTransport {
public:
    struct Sent {
        tavrin::ServiceRequest request;
        std::optional<QString> uploading;
    };
    // An answer, or the failure thrown instead.
    struct Step {
        tavrin::TransportResponse response;
        // When this is set it wins, and response is not looked at.
        std::exception_ptr failure;
    };

    void push(int status, QByteArray body = "{}", QList<std::pair<QString, QString>> headers = {})
    {
        std::lock_guard guard(m_lock);
        m_steps.push_back({tavrin::TransportResponse(status, headers, std::move(body)), nullptr});
    }
    void pushFailure(std::exception_ptr failure)
    {
        std::lock_guard guard(m_lock);
        m_steps.push_back({{}, std::move(failure)});
    }
    // Returns a copy made under the lock, so a caller can walk it while further requests come in.
    QList<Sent> sent() const
    {
        std::lock_guard guard(m_lock);
        return m_sent;
    }

    QCoro::Task<tavrin::TransportResponse> send(tavrin::ServiceRequest request, std::optional<QString> uploading,
                                                platform::Cancellation cancellation) const override
    {
        // Comes before the recording, so a request stopped here neither shows up in sent() nor
        // uses up a step.
        cancellation.check();
        // The answer once the script has run out, which lets tests that don't care about replies
        // push nothing.
        Step step{tavrin::TransportResponse(200, {}, "{}"), nullptr};
        {
            std::lock_guard guard(m_lock);
            // Recorded before the step is looked at, so tries that end in a failure count too; the
            // retry tests rely on this.
            m_sent.append({std::move(request), std::move(uploading)});
            if (!m_steps.empty()) {
                step = m_steps.front();
                m_steps.pop_front();
            }
        }
        // Thrown inside the coroutine, so the failure surfaces where the task is awaited, as a
        // real transport's would.
        if (step.failure) std::rethrow_exception(step.failure);
        co_return step.response;
    }

private:
    // send() is const in the base class, yet it changes the script and the record, hence mutable.
    mutable std::mutex m_lock;
    mutable std::deque<Step> m_steps;
    mutable QList<Sent> m_sent;
};

inline tavrin::ClientIdentity testIdentity(const QString &channel = QStringLiteral("direct"))
{
    return tavrin::ClientIdentity(QStringLiteral("com.zembra.Orvane"), QStringLiteral("1.4"), QStringLiteral("140"), tavrin::DistributionChannel(channel),
                                  tavrin::ClientPlatform::macos);
}

// isOnline is asked through a function, so a test can change the answer in the middle of one call.
inline tavrin::TavrinClient makeClient(const QUrl &base, std::shared_ptr<const tavrin::TavrinTransport> transport,
                                       std::function<bool()> isOnline = [] { return true; }, const QString &channel = QStringLiteral("direct"))
{
    return tavrin::TavrinClient(tavrin::TavrinConfiguration{QStringLiteral("p"), base, QStringLiteral("orvane-auth")}, testIdentity(channel),
                                std::move(transport), std::move(isOnline));
}

inline tavrin::DeviceDescription testDevice()
{
    return {QStringLiteral("device-identifier-0123456789abcdefghijklmnopq"), QStringLiteral("Test Model"), QStringLiteral("Linux 6.1"),
            QStringLiteral("en_GB")};
}

// The lines handed to the logger's sink while it lives (every level but debug).
class TransportLogCapture {
public:
    TransportLogCapture()
    {
        // The lambda holds its own reference to the shared lines, so a sink still running while
        // this object goes away writes to live memory. Category and text are joined with a space,
        // so a search can match either.
        tavrin::TavrinLogger::setSink([lines = m_lines](tavrin::LogLevel level, const QString &category, const QString &line) {
            std::lock_guard guard(lines->lock);
            lines->entries.append({level, category + QLatin1Char(' ') + line});
        });
    }
    // The sink belongs to the whole process, so two captures must not overlap: the one destroyed
    // first would leave the other without lines.
    ~TransportLogCapture() { tavrin::TavrinLogger::setSink(std::nullopt); }

    QStringList lines(std::optional<tavrin::LogLevel> level = std::nullopt) const
    {
        std::lock_guard guard(m_lines->lock);
        QStringList found;
        for (const auto &[at, line] : m_lines->entries)
            if (!level || at == *level) found.append(line);
        return found;
    }
    QStringList containing(const QString &text) const
    {
        // filter() matches a substring and minds case.
        return lines().filter(text);
    }

private:
    struct Lines {
        std::mutex lock;
        QList<std::pair<tavrin::LogLevel, QString>> entries;
    };
    std::shared_ptr<Lines> m_lines = std::make_shared<Lines>();
};

// A file of `size` bytes (sparse: large ones cost nothing).
inline QString archiveOfSize(const QTemporaryDir &dir, qint64 size, const QString &name = QStringLiteral("report.zip"))
{
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    // Files under 1 MiB get real "z" bytes, so a test can compare the content it receives; larger
    // ones are just stretched to their size. Truncating on open lets one name be reused with a new
    // size.
    if (size > 0 && size < 1024 * 1024) file.write(QByteArray(size, 'z'));
    else file.resize(size);
    file.close();
    return path;
}

// The TavrinError a task throws, or nothing.
template <typename T>
std::optional<tavrin::TavrinError> tavrinErrorOf(QCoro::Task<T> &&task)
{
    // A result is thrown away and gives nullopt. Errors of other types pass through, so they fail
    // the test and are not taken for success.
    try {
        testing_support::waitFor(std::move(task));
    } catch (const tavrin::TavrinError &error) {
        return error;
    }
    return std::nullopt;
}

} // namespace testing_support
