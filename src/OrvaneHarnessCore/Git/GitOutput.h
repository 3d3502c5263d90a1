#pragma once
#include "OrvaneHarnessCore/Git/GitCommandResult.h"

#include <QtCore/QByteArray>
#include <QtCore/QCryptographicHash>
#include <QtCore/QString>

#include <mutex>

namespace orvane {

// Collects one git process's output as it arrives: at most `limit` bytes of standard output and 64 KiB
// of standard error are kept, while the identity hashes all of standard output. Written by the
// process's reader threads, read by the waiting thread.
class GitOutput {
public:
    static constexpr qsizetype errorLimit = 65'536;

    explicit GitOutput(qsizetype limit);

    void append(const QString &stream, const QByteArray &data);
    GitCommandResult result(int status);

private:
    std::mutex m_lock;
    const qsizetype m_limit;
    QByteArray m_stdout;
    QByteArray m_stderr;
    QCryptographicHash m_hash{QCryptographicHash::Sha256};
    bool m_truncated = false;
};

} // namespace orvane
