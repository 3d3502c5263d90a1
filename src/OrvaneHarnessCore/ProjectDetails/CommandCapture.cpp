/*
 * Keeps the results of a running command or fetch behind a mutex, so that one thread can store
 * them while another reads, and writes backed-up files back. Readers get copies made under the
 * lock, not references into the buffers, so a later append or finish cannot change what they hold.
 */
#include "OrvaneHarnessCore/ProjectDetails/CommandCapture.h"

#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsService.h"

#include <algorithm>

namespace orvane {

void CommandCapture::append(const QByteArray &chunk, const QString &stream)
{
    std::lock_guard guard(m_lock);
    const bool output = stream == QLatin1String("stdout");
    QByteArray &target = output ? m_stdout : m_stderr;
    const qsizetype limit = output ? stdoutLimit : stderrLimit;
    if (target.size() >= limit) return;
    // With 16,380 bytes of error output kept, a chunk of 10 adds its first 4; later chunks then
    // stop at the check above.
    target.append(chunk.constData(), std::min(chunk.size(), limit - target.size()));
}

QString CommandCapture::stdoutText() const
{
    std::lock_guard guard(m_lock);
    return QString::fromUtf8(m_stdout);
}

QString CommandCapture::stderrText() const
{
    std::lock_guard guard(m_lock);
    return QString::fromUtf8(m_stderr);
}

void CommandBox::finish(std::optional<QByteArray> data, std::optional<QString> error)
{
    // Values and flag change under one lock, so a caller that has seen finished() return true
    // finds the outcome already stored.
    std::lock_guard guard(m_lock);
    m_data = std::move(data);
    m_error = std::move(error);
    m_finished = true;
}

bool CommandBox::finished() const
{
    std::lock_guard guard(m_lock);
    return m_finished;
}

std::optional<QByteArray> CommandBox::data() const
{
    std::lock_guard guard(m_lock);
    return m_data;
}

std::optional<QString> CommandBox::error() const
{
    std::lock_guard guard(m_lock);
    return m_error;
}

void FileBackup::restoreAll(const QList<FileBackup> &backups) noexcept
{
    for (auto backup = backups.crbegin(); backup != backups.crend(); ++backup) {
        // Caught per file, so one failed write does not keep the older backups from being
        // restored.
        try {
            writeAtomically(backup->data, backup->url);
        } catch (...) {
            // The file keeps what the update left in it.
        }
    }
}

} // namespace orvane
