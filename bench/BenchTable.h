/*
 * Collects pairs of measure and value in the order they are added and prints them to standard
 * output as a Markdown table, with nearest-rank percentiles to fill it.
 */
#pragma once
// What every benchmark prints: percentiles of its runs in a two-column table.
#include <QtCore/QString>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <utility>
#include <vector>

// Nearest rank.
inline double percentile(std::vector<double> values, double fraction)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    // Ranks count from 1: 30 values at 0.95 give ceil(28.5) = 29, the 29th smallest. Fraction 0
    // gives rank 0, which the clamp lifts to 1.
    const auto rank = size_t(std::ceil(fraction * double(values.size())));
    return values[std::clamp<size_t>(rank, 1, values.size()) - 1];
}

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
