#pragma once
#include "OrvaneHarnessCore/Console/ConsoleTranscriptStatus.h"
#include "OrvaneHarnessCore/Console/TranscriptOutput.h"

#include "Platform/Cancellation.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <sys/types.h>
#include <utility>

namespace orvane {

// An open evidence file; the descriptor is closed when the value is released.
class EvidenceFile {
public:
    explicit EvidenceFile(int fd) : m_fd(fd) {}
    EvidenceFile(EvidenceFile &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    EvidenceFile &operator=(EvidenceFile &&other) noexcept;
    EvidenceFile(const EvidenceFile &) = delete;
    EvidenceFile &operator=(const EvidenceFile &) = delete;
    ~EvidenceFile();

    int fd() const { return m_fd; }

private:
    int m_fd = -1;
};

// The locator of one run's evidence folder; the locations of the folder's files derive from it. It
// holds nothing open and reads the file system each time it is asked.
struct SessionArtifacts {
    // Evidence holds the application's output and debugger values: for the owner only.
    static constexpr mode_t fileMode = 0600;
    static constexpr mode_t folderMode = 0700;
    static constexpr qint64 metadataReadLimit = 4'194'304;
    static constexpr qint64 transcriptStatusReadLimit = 65'536;

    QUrl directory; // its path standardized

    SessionArtifacts() = default;
    explicit SessionArtifacts(const QUrl &directory);
    // "sessions" under the storage root, then the run identifier; throws HarnessError "Invalid run
    // identifier" unless it is 1 to 128 ASCII letters, digits, "-" or "_".
    SessionArtifacts(const QUrl &storageRoot, const QString &runID);

    bool operator==(const SessionArtifacts &) const = default;

    static bool isValidRunID(const QString &runID);

    QString runID() const;
    QString directoryPath() const; // without a final "/"
    QUrl transcriptURL() const;
    QUrl transcriptStatusURL() const;
    QUrl metadataURL() const;
    QUrl eventsURL() const;
    QUrl protocolURL() const;
    QUrl streamsURL() const;
    QUrl stopsURL() const;
    bool hasTranscript() const;

    // Opens read-only and non-blocking without following a link at the last component; throws the
    // POSIX error of the open, or HarnessError "<name> is not a regular evidence file".
    static EvidenceFile openEvidenceFile(const QUrl &file);
    // The whole file when it holds at most `limit` bytes; otherwise HarnessError
    // "<name> exceeds its <limit>-byte read limit".
    static QByteArray read(const QUrl &file, qint64 limit);
    // A regular file at the path, a link at the last component not followed; false on any error.
    static bool isRegularFile(const QUrl &file);

    // A JSON string literal with its quotes ("/" not escaped); "\"unavailable\"" when the text cannot
    // be written as JSON.
    static QString jsonQuoted(const QString &text);
    static QString jsonQuoted(const std::string &utf8);
    // The outcome block of a run's metadata: lines ending in a line feed, or empty.
    static QString outcomeLines(const nlohmann::json &metadata);
    // The plain-text block that describes the run and lists its evidence files.
    QString summary(const nlohmann::json &metadata) const;
    // summary() of "session.json".
    QString readSummary() const;
    // "session.json" as an object, read through the bounded reader.
    nlohmann::json readMetadata() const;

    // The status in "console-status.json", or nothing when nothing exists there.
    std::optional<ConsoleTranscriptStatus> readTranscriptStatus() const;
    // Replaces "console-status.json" atomically.
    void writeTranscriptStatus(const ConsoleTranscriptStatus &status) const;

    // Rebuilds "console.txt" from "events.jsonl" and publishes it without replacing anything; returns
    // the transcript's status. Built with the run log (RunLogArtifact.cpp).
    ConsoleTranscriptStatus reconstructTranscript(const nlohmann::json &metadata, const platform::Cancellation &cancellation,
                                                  const TranscriptOutputFactory &makeOutput = fileTranscriptOutput) const;
};

} // namespace orvane
