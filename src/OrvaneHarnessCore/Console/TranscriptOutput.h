#pragma once
#include <QtCore/QByteArray>
#include <QtCore/QUrl>

#include <functional>
#include <memory>

namespace orvane {

// Where a console transcript is written; both operations throw on failure.
class TranscriptOutput {
public:
    virtual ~TranscriptOutput() = default;
    virtual void write(const QByteArray &bytes) = 0;
    // Forces what was written to stable storage.
    virtual void synchronize() = 0;
    // Lets go of what the output holds open (a descriptor); the next write or synchronize takes it again.
    virtual void release() {}
};

// Opens the output for a transcript file; may throw.
using TranscriptOutputFactory = std::function<std::unique_ptr<TranscriptOutput>(const QUrl &file)>;

// The factory a run normally gets: a FileTranscriptOutput on the file.
std::unique_ptr<TranscriptOutput> fileTranscriptOutput(const QUrl &file);

} // namespace orvane
