/*
 * Gathers output chunks under one lock, capping what is kept while hashing standard output in
 * full, so output cut at the limit still gets an identity that reflects its unseen rest.
 */
#include "OrvaneHarnessCore/Git/GitOutput.h"

#include <algorithm>

namespace orvane {

GitOutput::GitOutput(qsizetype limit) : m_limit(limit) {}

void GitOutput::append(const QString &stream, const QByteArray &data)
{
    std::lock_guard lock(m_lock);
    if (stream == QLatin1String("stdout")) {
        m_hash.addData(data);
        m_truncated = m_truncated || m_stdout.size() + data.size() > m_limit;
        // With a limit of 10 and 8 bytes held, a 5-byte chunk adds 2 and sets the flag; exactly 10
        // bytes in total does not.
        m_stdout.append(data.left(std::max<qsizetype>(0, m_limit - m_stdout.size())));
    } else {
        m_stderr.append(data.left(std::max<qsizetype>(0, errorLimit - m_stderr.size())));
    }
}

GitCommandResult GitOutput::result(int status)
{
    std::lock_guard lock(m_lock);
    return GitCommandResult{
        .status = status,
        .bytes = m_stdout,
        .error = QString::fromUtf8(m_stderr),
        .truncated = m_truncated,
        .identity = QString::fromLatin1(m_hash.result().toHex()),
    };
}

} // namespace orvane
