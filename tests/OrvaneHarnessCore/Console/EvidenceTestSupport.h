#pragma once
// Shared by the tests of run evidence: a scratch data root and small file helpers.
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "Platform/UserError.h"

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <mutex>

namespace evidence_test {

inline QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

inline void writeAll(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

inline QUrl folderURL(const QString &path) { return orvane::fileLocation(path, true); }

// The names of the entries of a folder, hidden ones included.
inline QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// One event-journal line as the session store writes it.
inline QByteArray journalLine(std::int64_t sequence, const std::string &stream, const std::string &text, bool continued = false)
{
    nlohmann::json record = {{"continued", continued}, {"receivedAt", "2025-01-02T03:04:05Z"}, {"sequence", sequence},
                             {"stream", stream}, {"text", text}};
    return QByteArray::fromStdString(record.dump()) + '\n';
}

// A clock that starts at a fixed second and moves one second per reading.
class SteppingClock {
public:
    explicit SteppingClock(QDateTime start = QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5), Qt::UTC)) : m_next(start) {}
    QDateTime operator()()
    {
        std::lock_guard lock(m_lock);
        const QDateTime now = m_next;
        m_next = m_next.addSecs(1);
        return now;
    }

private:
    std::mutex m_lock;
    QDateTime m_next;
};

// The text of whatever the body throws (user text of our errors, what() of others), or "(no error)".
inline QString anyErrorText(const std::function<void()> &body)
{
    try {
        body();
    } catch (const platform::UserError &error) {
        return error.userText();
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
    return QStringLiteral("(no error)");
}

} // namespace evidence_test
