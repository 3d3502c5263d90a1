/*
 * Derives the paths of a run's evidence files from one folder, reads those files through
 * size-bounded descriptors and turns the run's metadata into plain text. Reads go from read() to
 * openEvidenceFile(), which hands back an owning EvidenceFile, so the descriptor is closed on
 * normal return and on a throw alike. readSummary() chains readMetadata(), summary() and
 * outcomeLines(). The text values that summary() and outcomeLines() print pass through
 * jsonQuoted(), which keeps a line feed inside a value from starting a new line of the summary.
 * The directory is the only state, and two locators are equal when their directories are.
 */
#include "OrvaneHarnessCore/Console/SessionArtifacts.h"

#include "OrvaneHarnessCore/Console/EvidenceErrors.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "Platform/FileOperations.h"
#include "Platform/HarnessError.h"
#include "Platform/JsonWriter.h"
#include "Platform/JsonMember.h"

#include <QtCore/QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

using platform::HarnessError;

namespace {

// Counted in UTF-8 bytes. The accepted characters are all ASCII, so for a valid identifier this is
// also the number of characters.
constexpr qsizetype maximumRunIDBytes = 128;

QByteArray nativePath(const QUrl &file) { return QFile::encodeName(filePath(file)); }

// Without a "/" lastIndexOf gives -1, so mid(0) returns the whole path; "/a/console.txt" gives
// "console.txt".
QString lastComponent(const QUrl &file)
{
    const QString path = filePath(file);
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QUrl fileIn(const QUrl &directory, const char *name)
{
    return fileLocation(filePath(directory) + QLatin1Char('/') + QLatin1String(name));
}

// The JSON escapes of a valid UTF-8 text, "/" kept as it is.
QString quotedUtf8(const std::string &utf8)
{
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(utf8.size() + 2);
    out.push_back('"');
    for (const char c : utf8) {
        // char may be signed, and then the bytes of a multi-byte UTF-8 character would be negative
        // and fall under the 0x20 test below. As unsigned values they are 0x80 or more and are
        // copied through unchanged.
        const auto byte = static_cast<unsigned char>(c);
        switch (byte) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        default:
            if (byte < 0x20) {
                out.append("\\u00");
                out.push_back(hex[byte >> 4]);
                out.push_back(hex[byte & 0xF]);
            } else {
                out.push_back(c);
            }
        }
    }
    out.push_back('"');
    return QString::fromStdString(out);
}

// Carries its own quotes, so it is a JSON string literal like the other results of jsonQuoted(). A
// text that is just the word unavailable gives the same output, so callers cannot tell the two
// apart.
const QString unavailableQuoted = QStringLiteral("\"unavailable\"");

} // namespace

EvidenceFile &EvidenceFile::operator=(EvidenceFile &&other) noexcept
{
    // Without this test a self-assignment would close the descriptor and then keep its number. The
    // source is left at -1, so its destructor closes nothing.
    if (this != &other) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

EvidenceFile::~EvidenceFile()
{
    if (m_fd >= 0) ::close(m_fd);
}

// The name inside the initializer is the parameter, which hides the member. Both constructors
// standardize the path because the defaulted operator== compares the stored URL as it is.
SessionArtifacts::SessionArtifacts(const QUrl &directory) : directory(standardizedLocation(directory)) {}

SessionArtifacts::SessionArtifacts(const QUrl &storageRoot, const QString &runID)
{
    // Must come before the path is built: "/" and "." are not among the accepted characters, so an
    // identifier such as "../x" is refused instead of naming a folder outside "sessions".
    if (!isValidRunID(runID)) throw HarnessError(QStringLiteral("Invalid run identifier"));
    directory = standardizedLocation(appendingDirectory(appendingDirectory(storageRoot, QStringLiteral("sessions")), runID));
}

// The ranges are spelled out because QChar's letter and digit tests also accept characters beyond
// ASCII. "run_01-a" passes; "run 1", "é" and the empty string do not.
bool SessionArtifacts::isValidRunID(const QString &runID)
{
    if (runID.isEmpty()) return false;
    if (runID.toUtf8().size() > maximumRunIDBytes) return false;
    for (const QChar c : runID) {
        const char16_t u = c.unicode();
        const bool allowed = (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'-' || u == u'_';
        if (!allowed) return false;
    }
    return true;
}

// Read back from the folder name: "/data/sessions/run-1" gives "run-1". For a locator built from a
// directory this name has not been through isValidRunID().
QString SessionArtifacts::runID() const { return lastComponent(directory); }
QString SessionArtifacts::directoryPath() const { return filePath(directory); }
QUrl SessionArtifacts::transcriptURL() const { return fileIn(directory, "console.txt"); }
QUrl SessionArtifacts::transcriptStatusURL() const { return fileIn(directory, "console-status.json"); }
QUrl SessionArtifacts::metadataURL() const { return fileIn(directory, "session.json"); }
QUrl SessionArtifacts::eventsURL() const { return fileIn(directory, "events.jsonl"); }
QUrl SessionArtifacts::protocolURL() const { return fileIn(directory, "dap.jsonl"); }
QUrl SessionArtifacts::streamsURL() const { return appendingDirectory(directory, QStringLiteral("streams")); }
QUrl SessionArtifacts::stopsURL() const { return appendingDirectory(directory, QStringLiteral("stops")); }
bool SessionArtifacts::hasTranscript() const { return isRegularFile(transcriptURL()); }

EvidenceFile SessionArtifacts::openEvidenceFile(const QUrl &file)
{
    const QByteArray path = nativePath(file);
    int fd;
    do {
        // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO, O_NOFOLLOW
        // makes it fail on a symbolic link at the last component, and O_CLOEXEC keeps the
        // descriptor out of programs started by exec.
        fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) throw posixError(errno);
    // Takes ownership before the check below, so the descriptor is closed when that check throws.
    EvidenceFile opened(fd);
    struct stat info;
    // Asks about the open descriptor rather than the path, so the answer holds for the very file
    // that will be read, even if the path is replaced in the meantime.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        throw HarnessError(lastComponent(file) + QStringLiteral(" is not a regular evidence file"));
    return opened;
}

QByteArray SessionArtifacts::read(const QUrl &file, qint64 limit)
{
    const EvidenceFile opened = openEvidenceFile(file);
    QByteArray data;
    // One byte more than allowed is asked for, which tells a full file from an oversized one. With
    // a limit of 65536, a file of 65536 bytes leaves wanted at 1 and the next read reports the
    // end; one more byte brings wanted to 0 and the size check after the loop throws.
    qint64 wanted = limit + 1;
    struct stat info;
    // Only sizes the buffer, capped by wanted. A failed fstat or a file that changes length does
    // no harm, because the loop goes by what read() returns.
    if (::fstat(opened.fd(), &info) == 0 && info.st_size >= 0) data.reserve(qsizetype(std::min<qint64>(info.st_size + 1, wanted)));
    char buffer[65536];
    while (wanted > 0) {
        const ssize_t got = ::read(opened.fd(), buffer, size_t(std::min<qint64>(wanted, qint64(sizeof buffer))));
        if (got < 0) {
            // An interrupted read delivered nothing, so wanted stays as it is and the read is
            // repeated.
            if (errno == EINTR) continue;
            throw posixError(errno);
        }
        if (got == 0) break;
        data.append(buffer, got);
        wanted -= got;
    }
    if (data.size() > limit)
        throw HarnessError(lastComponent(file) + QStringLiteral(" exceeds its ") + QString::number(limit) + QStringLiteral("-byte read limit"));
    return data;
}

// lstat describes a link itself, so a link to a regular file gives false, in line with
// openEvidenceFile(), which refuses to open one.
bool SessionArtifacts::isRegularFile(const QUrl &file)
{
    struct stat info;
    return ::lstat(nativePath(file).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

QString SessionArtifacts::jsonQuoted(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A high surrogate directly followed by a low one is a single character, so both are
        // stepped over. A surrogate left alone has no valid UTF-8 form and makes the whole text
        // unavailable; this has to be found before toStdString() converts the text.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i;
        } else if (c.isSurrogate()) {
            return unavailableQuoted;
        }
    }
    return quotedUtf8(text.toStdString());
}

QString SessionArtifacts::jsonQuoted(const std::string &utf8)
{
    // fromRawData wraps the bytes without copying them; the wrapper lives only for this
    // expression, while utf8 is still alive.
    if (!QByteArray::fromRawData(utf8.data(), qsizetype(utf8.size())).isValidUtf8()) return unavailableQuoted;
    return quotedUtf8(utf8);
}

QString SessionArtifacts::outcomeLines(const nlohmann::json &metadata)
{
    QStringList lines;
    // Adds at most one line, for the first key in the list that yields a string. With
    // {"buildNumber": "42"} the key "build" gives nothing, and the line is Build number: "42".
    auto labelled = [&](const char *label, std::initializer_list<const char *> keys) {
        for (const char *key : keys) {
            if (const auto value = platform::optionalMember<std::string>(metadata, key)) {
                lines.push_back(QLatin1String(label) + QStringLiteral(": ") + jsonQuoted(*value));
                return;
            }
        }
    };
    // Runs record the bundle identifier and build number as "bundleID" and "build"; the longer
    // names are read when those are absent.
    labelled("Outcome", {"outcome"});
    labelled("Bundle identifier", {"bundleID", "bundleIdentifier"});
    labelled("Version", {"version"});
    labelled("Build number", {"build", "buildNumber"});

    if (metadata.is_object()) {
        if (const auto exitCode = metadata.find("exitCode"); exitCode != metadata.end() && exitCode->is_number_integer()) {
            // The parser stores non-negative integers as unsigned and negative ones as signed, so
            // each is read in its own type and no value changes sign. 0 prints as "Exit code: 0";
            // a string or a fraction prints no line.
            const QString number = exitCode->is_number_unsigned() ? QString::number(exitCode->get<std::uint64_t>())
                                                                  : QString::number(exitCode->get<std::int64_t>());
            lines.push_back(QStringLiteral("Exit code: ") + number);
        }
    }
    const auto error = platform::optionalMember<std::string>(metadata, "error");
    if (error) lines.push_back(QStringLiteral("Failure: ") + jsonQuoted(*error));
    // A last message equal to the failure is not repeated. Without a failure the comparison is
    // against an empty optional, so any message present is printed.
    if (const auto lastMessage = platform::optionalMember<std::string>(metadata, "lastMessage"); lastMessage && lastMessage != error)
        lines.push_back(QStringLiteral("Last message: ") + jsonQuoted(*lastMessage));
    if (metadata.is_object()) {
        if (const auto verified = metadata.find("cleanupVerified"); verified != metadata.end() && verified->is_boolean())
            lines.push_back(verified->get<bool>() ? QStringLiteral("Cleanup verified: true") : QStringLiteral("Cleanup verified: false"));
        if (const auto errors = metadata.find("cleanupErrors"); errors != metadata.end() && errors->is_array()) {
            // The list is printed whole or not at all: a single element that is not a string
            // suppresses all of its lines. An empty array passes the test and adds nothing.
            const bool allText = std::all_of(errors->begin(), errors->end(), [](const nlohmann::json &e) { return e.is_string(); });
            if (allText) {
                for (const nlohmann::json &e : *errors) lines.push_back(QStringLiteral("Cleanup issue: ") + jsonQuoted(e.get<std::string>()));
            }
        }
    }
    if (lines.isEmpty()) return {};
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QString SessionArtifacts::summary(const nlohmann::json &metadata) const
{
    QStringList lines;
    lines.push_back(QStringLiteral("Run: ") + jsonQuoted(runID()));
    // The order of this table is the order of the printed lines; a key without a value leaves no
    // line behind.
    static const std::pair<const char *, const char *> described[] = {
        {"container", "Project"},
        {"targetName", "Target"},
        {"scheme", "Scheme"},
        {"configuration", "Configuration"},
        {"deviceName", "Device"},
        {"developerDirectory", "Xcode developer directory"},
        {"scenario", "Fixture scenario"},
        {"createdAt", "Started"},
        {"status", "Recorded status"},
    };
    for (const auto &[key, label] : described) {
        if (const auto value = platform::optionalMember<std::string>(metadata, key)) lines.push_back(QLatin1String(label) + QStringLiteral(": ") + jsonQuoted(*value));
    }
    // outcomeLines() ends its block with a line feed, and the final join adds one after each
    // entry. Trimming the block first prevents a blank line before "Console:".
    QString outcome = outcomeLines(metadata);
    while (outcome.startsWith(QLatin1Char('\n'))) outcome.remove(0, 1);
    while (outcome.endsWith(QLatin1Char('\n'))) outcome.chop(1);
    if (!outcome.isEmpty()) lines.push_back(outcome);

    // These are locations, not findings: the lines are printed whether or not the files exist.
    lines.push_back(QStringLiteral("Console: ") + jsonQuoted(filePath(transcriptURL())));
    lines.push_back(QStringLiteral("Metadata: ") + jsonQuoted(filePath(metadataURL())));
    lines.push_back(QStringLiteral("Events: ") + jsonQuoted(filePath(eventsURL())));
    lines.push_back(QStringLiteral("Debugger protocol: ") + jsonQuoted(filePath(protocolURL())));
    lines.push_back(QStringLiteral("Raw streams: ") + jsonQuoted(filePath(streamsURL())));
    lines.push_back(QStringLiteral("Captured stops: ") + jsonQuoted(filePath(stopsURL())));
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

nlohmann::json SessionArtifacts::readMetadata() const
{
    // A "session.json" above 4,194,304 bytes throws here, before any parsing.
    const QByteArray bytes = read(metadataURL(), metadataReadLimit);
    nlohmann::json metadata = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd());
    // Without fragments allowed, only an object or an array is JSON text at the top level.
    if (!metadata.is_object() && !metadata.is_array())
        throw platform::UserError(QStringLiteral("The JSON text does not start with an array or an object."));
    // Only an array can still reach this test: "[]" fails here, while a bare "3" fails in the test
    // above.
    if (!metadata.is_object()) throw HarnessError(QStringLiteral("Run metadata is not a JSON object"));
    return metadata;
}

QString SessionArtifacts::readSummary() const { return summary(readMetadata()); }

std::optional<ConsoleTranscriptStatus> SessionArtifacts::readTranscriptStatus() const
{
    const QUrl url = transcriptStatusURL();
    struct stat info;
    // Only ENOENT counts as no status. After any other failure of stat the code goes on to read(),
    // whose open then reports the error to the caller.
    if (::stat(nativePath(url).constData(), &info) != 0 && errno == ENOENT) return std::nullopt;
    const QByteArray bytes = read(url, transcriptStatusReadLimit);
    const ConsoleTranscriptStatus status = ConsoleTranscriptStatus::fromJson(nlohmann::json::parse(bytes.constBegin(), bytes.constEnd()));
    if (status.formatVersion != ConsoleTranscriptStatus::currentFormatVersion)
        throw HarnessError(QStringLiteral("Unsupported transcript status format"));
    return status;
}

void SessionArtifacts::writeTranscriptStatus(const ConsoleTranscriptStatus &status) const
{
    // The file gets mode 0600, and the sorted keys give equal statuses the same member order.
    platform::atomicReplace(filePath(transcriptStatusURL()),
                            platform::writeJson(status.toJson(), platform::JsonLayout::pretty, platform::JsonKeys::sorted), fileMode);
}

} // namespace orvane
