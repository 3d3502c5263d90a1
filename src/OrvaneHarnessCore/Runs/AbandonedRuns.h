#pragma once
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>

#include <string>

namespace orvane {

// Runs that an Orvane which ended without finishing them (killed, crashed, powered off) left recorded
// as still going. Closing one records it as failed at the time of its last evidence, ends its console
// transcript and leaves the output it captured as it is. A run whose recorder still holds its folder
// is never touched.
class AbandonedRuns {
public:
    static constexpr auto endedMessage = "Orvane ended before this run finished.";

    struct Report {
        QStringList closed; // run identifiers
        QStringList issues; // runs that could not be closed, one sentence each
    };

    // Closes every abandoned run under "sessions" of the storage root. Blocking file work; never throws.
    static Report close(const QUrl &storageRoot);

    // A status that a run has only while it is being recorded.
    static bool isUnfinished(const std::string &status);
};

} // namespace orvane
