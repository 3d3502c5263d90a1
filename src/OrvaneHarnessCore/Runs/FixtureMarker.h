#pragma once
#include <QtCore/QRegularExpression>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <vector>

namespace orvane {

// A numbered marker that the self-test fixture application prints on one of its output channels.
struct FixtureMarker {
    std::int64_t sequence = 0;
    QString channel;
    QString event;

    bool operator==(const FixtureMarker &) const = default;
    bool operator<(const FixtureMarker &other) const;

    // "[ORVANE_FIXTURE run=... scenario=... sequence=... channel=... event=...]"
    static const QString pattern;
    // "stdout", "stderr", "nslog", "logger", in report order.
    static const QStringList channels;

    // The markers of this run (and of the metadata's "scenario" when it has one) in a record's text,
    // in order; a sequence too large for 64 bits is skipped.
    static std::vector<FixtureMarker> scan(const QRegularExpression &compiled, const QString &text, const QString &runID,
                                           const nlohmann::json &metadata);
    // The record's "fixture" member for this marker.
    nlohmann::json recordMember(const QString &runID) const;
    // Compares the counted markers with each expected event once on every channel.
    static nlohmann::json report(const std::map<FixtureMarker, std::int64_t> &counted, const QStringList &expectedEvents);
};

} // namespace orvane
