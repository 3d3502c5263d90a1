#pragma once
#include <QtCore/QString>

#include <mutex>
#include <optional>
#include <utility>

namespace orvane {

// The counters of one request, shared by every runner of it.
class GitTrace {
public:
    void add(const QString &name, qint64 bytes, double seconds);
    // "<n> commands, <t> in git, <bytes> of output[, slowest <name> <t>]".
    QString summary() const;

    int commands() const;
    double total() const;
    qint64 bytes() const;
    std::optional<std::pair<QString, double>> slowest() const;

private:
    mutable std::mutex m_lock;
    int m_commands = 0;
    double m_total = 0;
    qint64 m_bytes = 0;
    std::optional<std::pair<QString, double>> m_slowest;
};

} // namespace orvane
