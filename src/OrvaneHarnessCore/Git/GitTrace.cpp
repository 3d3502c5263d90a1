/*
 * Adds up the numbers of finished commands under one mutex, so a reader never sees half of an add.
 * Separate getter calls may fall on either side of another thread's add; summary() reads
 * everything under a single lock.
 */
#include "OrvaneHarnessCore/Git/GitTrace.h"

#include "OrvaneHarnessCore/Diagnostics/DiagnosticLogDetails.h"

namespace orvane {

void GitTrace::add(const QString &name, qint64 bytes, double seconds)
{
    std::lock_guard lock(m_lock);
    ++m_commands;
    m_total += seconds;
    m_bytes += bytes;
    // The first command is taken whatever its time; among equally slow ones the earliest stays.
    if (!m_slowest || seconds > m_slowest->second) m_slowest = std::pair(name, seconds);
}

QString GitTrace::summary() const
{
    // The mutex is not recursive, so the fields are read directly: calling the getters here would
    // deadlock.
    std::lock_guard lock(m_lock);
    QString text = QString::number(m_commands) + QStringLiteral(" commands, ") + DiagnosticLogDetails::seconds(m_total)
        + QStringLiteral(" in git, ") + DiagnosticLogDetails::byteCount(m_bytes) + QStringLiteral(" of output");
    if (m_slowest) text += QStringLiteral(", slowest ") + m_slowest->first + QLatin1Char(' ') + DiagnosticLogDetails::seconds(m_slowest->second);
    return text;
}

int GitTrace::commands() const
{
    std::lock_guard lock(m_lock);
    return m_commands;
}

double GitTrace::total() const
{
    std::lock_guard lock(m_lock);
    return m_total;
}

qint64 GitTrace::bytes() const
{
    std::lock_guard lock(m_lock);
    return m_bytes;
}

std::optional<std::pair<QString, double>> GitTrace::slowest() const
{
    std::lock_guard lock(m_lock);
    return m_slowest;
}

} // namespace orvane
