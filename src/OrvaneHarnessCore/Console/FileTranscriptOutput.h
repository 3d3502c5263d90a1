#pragma once
#include "OrvaneHarnessCore/Console/TranscriptOutput.h"

namespace orvane {

// A transcript file that is created new (never written through an existing file or link), owner
// read and write only, and closed when released.
class FileTranscriptOutput : public TranscriptOutput {
public:
    // Throws the POSIX error of the open.
    explicit FileTranscriptOutput(const QUrl &file);
    // Carries on an existing transcript: each write appends to it, never creating or following a link.
    static std::unique_ptr<TranscriptOutput> appending(const QUrl &file);
    ~FileTranscriptOutput() override;
    FileTranscriptOutput(const FileTranscriptOutput &) = delete;
    FileTranscriptOutput &operator=(const FileTranscriptOutput &) = delete;

    void write(const QByteArray &bytes) override;
    void synchronize() override;
    void release() override;

private:
    struct Existing {};
    FileTranscriptOutput(const QUrl &file, Existing);
    // The descriptor, reopened for appending after a release; throws the POSIX error.
    int descriptor();

    QByteArray m_path;
    int m_fd = -1;
};

} // namespace orvane
