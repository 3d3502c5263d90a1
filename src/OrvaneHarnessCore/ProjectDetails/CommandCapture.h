#pragma once
#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

#include <mutex>
#include <optional>

namespace orvane {

// The output of one command: the beginning of each stream, the rest dropped without notice.
class CommandCapture {
public:
    static constexpr qsizetype stdoutLimit = 8'000'000;
    static constexpr qsizetype stderrLimit = 16'384;

    // The output handler of the command's process; any stream but "stdout" counts as error output.
    void append(const QByteArray &chunk, const QString &stream);
    // UTF-8, invalid sequences (a character cut at the limit too) read as U+FFFD.
    QString stdoutText() const;
    QString stderrText() const;

private:
    mutable std::mutex m_lock;
    QByteArray m_stdout;
    QByteArray m_stderr;
};

// Carries a fetch's outcome from the network completion to the waiting caller.
class CommandBox {
public:
    void finish(std::optional<QByteArray> data, std::optional<QString> error);
    bool finished() const;
    std::optional<QByteArray> data() const;
    std::optional<QString> error() const;

private:
    mutable std::mutex m_lock;
    bool m_finished = false;
    std::optional<QByteArray> m_data;
    std::optional<QString> m_error;
};

// A file's content before an update wrote it.
struct FileBackup {
    QString url;
    QByteArray data;

    // Writes the backups back, last taken first, each atomically; failures are ignored, so a file
    // backed up twice ends with its first backup.
    static void restoreAll(const QList<FileBackup> &backups) noexcept;

    bool operator==(const FileBackup &) const = default;
};

} // namespace orvane
