/*
 * Extracts numbered markers from captured text and judges whether the expected ones were seen.
 * scan() turns text into marker values, filtered by run and scenario; report() takes such values
 * with their counts and sorts the differences into missing, duplicated and unexpected. The marker
 * itself is the map key, so operator< decides which sightings count as the same one.
 */
#include "OrvaneHarnessCore/Runs/FixtureMarker.h"

#include <algorithm>
#include <set>

namespace orvane {

// scan() reads the groups by number, so their order is fixed: run, scenario, sequence, channel,
// event. The event runs to the first "]" and may contain spaces; the other fields may not.
const QString FixtureMarker::pattern = QStringLiteral(
    "\\[ORVANE_FIXTURE run=([^ ]+) scenario=([^ ]+) sequence=([0-9]+) channel=([^ ]+) event=([^\\]]+)\\]");

const QStringList FixtureMarker::channels = {QStringLiteral("stdout"), QStringLiteral("stderr"), QStringLiteral("nslog"),
                                             QStringLiteral("logger")};

bool FixtureMarker::operator<(const FixtureMarker &other) const
{
    // All three fields take part, as in operator==. If one were left out, std::map and std::set
    // would merge different markers, such as sequence 0 on "stdout" and on "stderr".
    if (sequence != other.sequence) return sequence < other.sequence;
    if (channel != other.channel) return channel < other.channel;
    return event < other.event;
}

std::vector<FixtureMarker> FixtureMarker::scan(const QRegularExpression &compiled, const QString &text, const QString &runID,
                                               const nlohmann::json &metadata)
{
    // Stays empty when the metadata is no object or has no string "scenario"; markers of any
    // scenario in this run then pass.
    std::optional<QString> scenario;
    if (metadata.is_object()) {
        if (const auto found = metadata.find("scenario"); found != metadata.end() && found->is_string())
            scenario = QString::fromStdString(found->get<std::string>());
    }
    std::vector<FixtureMarker> markers;
    QRegularExpressionMatchIterator matches = compiled.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        if (match.captured(1) != runID) continue;
        if (scenario && match.captured(2) != *scenario) continue;
        bool ok = false;
        const qlonglong sequence = match.captured(3).toLongLong(&ok, 10);
        if (!ok) continue;
        markers.push_back(FixtureMarker{sequence, match.captured(4), match.captured(5)});
    }
    return markers;
}

nlohmann::json FixtureMarker::recordMember(const QString &runID) const
{
    return nlohmann::json{{"channel", channel.toStdString()},
                          {"event", event.toStdString()},
                          {"runID", runID.toStdString()},
                          {"sequence", sequence}};
}

nlohmann::json FixtureMarker::report(const std::map<FixtureMarker, std::int64_t> &counted, const QStringList &expectedEvents)
{
    auto entry = [](const FixtureMarker &marker) {
        return QString::number(marker.sequence) + QLatin1Char(':') + marker.channel + QLatin1Char(':') + marker.event;
    };
    std::set<FixtureMarker> expected;
    nlohmann::json missing = nlohmann::json::array();
    nlohmann::json duplicated = nlohmann::json::array();
    for (const QString &channel : channels) {
        // An event's position in the list is its expected sequence number, counted from 0 on every
        // channel. Two events on four channels give eight expected markers.
        for (qsizetype position = 0; position < expectedEvents.size(); ++position) {
            const FixtureMarker marker{position, channel, expectedEvents.at(position)};
            expected.insert(marker);
            const auto found = counted.find(marker);
            const std::int64_t count = found == counted.end() ? 0 : found->second;
            if (count == 0) missing.push_back(entry(marker).toStdString());
            // The count is appended to the entry, as in "1:nslog:ready=3".
            if (count >= 2) duplicated.push_back((entry(marker) + QLatin1Char('=') + QString::number(count)).toStdString());
        }
    }
    // Sorted as text, so "10:stdout:x" comes before "2:stdout:x"; the missing and duplicated lists
    // keep channel order, then position.
    std::vector<std::string> unexpected;
    std::int64_t observed = 0;
    for (const auto &[marker, count] : counted) {
        // An entry with no sightings is neither observed nor unexpected.
        if (count <= 0) continue;
        ++observed;
        if (!expected.contains(marker)) unexpected.push_back(entry(marker).toStdString());
    }
    // Byte order of UTF-8 is the order of the characters' code points.
    std::sort(unexpected.begin(), unexpected.end());
    const bool passed = missing.empty() && duplicated.empty() && unexpected.empty();
    return nlohmann::json{{"passed", passed},
                          {"expected", std::int64_t(expected.size())},
                          {"observedUnique", observed},
                          {"missing", missing},
                          {"duplicated", duplicated},
                          {"unexpected", unexpected}};
}

} // namespace orvane
