#pragma once
// Timing and number helpers shared by the benchmarks.
#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QTimer>
#include <QtCore/QString>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <iostream>
#include <utility>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double seconds(Clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

inline double milliseconds(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

// Nearest rank.
inline double percentile(std::vector<double> values, double fraction)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto rank = size_t(std::ceil(fraction * double(values.size())));
    return values[std::clamp<size_t>(rank, 1, values.size()) - 1];
}

inline QString decimal(double value, int places = 1)
{
    return QString::number(value, 'f', places);
}

// The median and the worst of `times` in milliseconds, with `places` decimals.
inline QString medianAndWorst(const std::vector<double> &times, int places)
{
    return decimal(percentile(times, 0.5), places) + QStringLiteral(" ms median, ") + decimal(percentile(times, 1.0), places) + QStringLiteral(" ms worst");
}

// Two columns, measure and value, printed as one Markdown table.
class Table {
public:
    void add(const QString &measure, const QString &value) { m_rows.push_back({measure, value}); }
    void print() const
    {
        qsizetype width = 7;
        for (const auto &row : m_rows) width = std::max(width, row.first.size());
        std::cout << "| " << QStringLiteral("measure").leftJustified(width).toStdString() << " | value\n";
        std::cout << "|-" << QString(width, QLatin1Char('-')).toStdString() << "-|------\n";
        for (const auto &[measure, value] : m_rows)
            std::cout << "| " << measure.leftJustified(width).toStdString() << " | " << value.toStdString() << '\n';
    }

private:
    std::vector<std::pair<QString, QString>> m_rows;
};

// The 1-, 5- and 15-minute load averages, for reading figures taken on a shared machine.
inline QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("unknown");
    return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

// Runs the event loop until done() holds, sleeping between events. processEvents with a time limit returns
// at once when nothing is pending, so a loop over it keeps a core busy and slows the threads measured.
inline void waitUntil(const std::function<bool()> &done)
{
    QTimer tick;
    tick.start(5);
    while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

} // namespace bench
