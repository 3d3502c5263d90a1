// The device tool runs of a fixture run and the verified copy of the fixture application.
#include "OrvaneHarnessCore/Build/FixtureRun.h"

#include "OrvaneHarnessCore/Build/BuildService.h"
#include "OrvaneHarnessCore/Process/ManagedProcess.h"
#include "OrvaneHarnessCore/Process/SystemCoreToolRunner.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "OrvaneHarnessCore/Runs/SessionStore.h"
#include "Platform/FileOperations.h"
#include "Platform/JsonMember.h"
#include "Platform/HarnessError.h"
#include "Platform/PropertyList.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QUuid>

#include <filesystem>
#include <sys/stat.h>

namespace orvane {

using platform::HarnessError;
using nlohmann::json;

namespace {

// Characters of tool output kept in a failure message. They come from the end of the text, and a
// shorter output is kept whole.
constexpr qsizetype errorTail = 2000;

std::filesystem::path fsPath(const QString &path) { return std::filesystem::path(QFile::encodeName(path).toStdString()); }

// Links are copied as links because the build identity hashes a link's target text; following them
// would give the copy another identity. A failure names only the last path component of the
// source.
void copyTree(const QString &from, const QString &to)
{
    std::error_code error;
    std::filesystem::copy(fsPath(from), fsPath(to), std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks, error);
    if (error)
        throw platform::FileError(QStringLiteral("Could not copy “%1”: %2.").arg(QFileInfo(from).fileName(), platform::systemErrorText(error.value())),
                                  error.value());
}

} // namespace

// Runs one tool through xcrun and returns the text of its streams, gathered in one bounded buffer.
// A status other than zero becomes a HarnessError with the label and the end of that text. A
// detached call ignores the run's cancellation and skips the capture check, so it can still do its
// work after the run was cancelled.
QString FixtureRun::runTool(const QStringList &arguments, const QString &label, bool detached, double timeout)
{
    // The output callback holds its own references to this buffer and to the session, so both live
    // as long as the callback does, whatever happens to this frame or to `m_session`.
    auto collected = std::make_shared<BoundedOutput>();
    const std::shared_ptr<SessionStore> session = m_session;
    const auto process = ManagedProcess::start(SystemCoreToolRunner::xcrunPath(), arguments, m_directory, m_environment,
                                               [collected, session, label](const QString &stream, const QByteArray &chunk) {
                                                   collected->append(chunk);
                                                   if (session) session->appendStream(QStringLiteral("tool.") + label + QLatin1Char('.') + stream, chunk);
                                               });
    // With its input closed, a tool that tries to read gets end of file instead of waiting until
    // the timeout.
    process->closeInput();
    const int status = detached ? process->wait(timeout) : process->wait(timeout, m_cancellation);
    const QString text = collected->text();
    if (status != 0)
        throw HarnessError(label + QStringLiteral(" failed (") + QString::number(status) + QStringLiteral("): ") + text.right(errorTail));
    if (!detached && m_session) m_session->checkCapture();
    return text;
}

// The result is read from the JSON file the tool writes, not from its printed text. That file is
// "<label>.json" in the session folder, so two calls with the same label share one path; callers
// that repeat a query need a new label each time.
json FixtureRun::runDevicectl(const QStringList &arguments, const QString &label, bool detached, int timeout)
{
    if (!m_session) throw HarnessError(QStringLiteral("The fixture run has no session"));
    const QString result = filePath(m_session->directory()) + QLatin1Char('/') + label + QStringLiteral(".json");
    // The tool gets the plain timeout and the process wait three seconds more: with 15, the wait
    // ends at 18. The tool can then report its own timeout before it is given up on.
    runTool(QStringList{QStringLiteral("devicectl")} + arguments
                + QStringList{QStringLiteral("--timeout"), QString::number(timeout), QStringLiteral("--json-output"), result},
            label, detached, timeout + 3);
    const QByteArray bytes = platform::readFile(result);
    const json value = json::parse(bytes.constBegin(), bytes.constEnd());
    // A zero exit status is not enough; the JSON must also say "success". Each level is tested
    // before `at` reads it, because `at` throws the JSON library's own exception on a missing key.
    const bool success = value.is_object() && value.contains("info") && value.at("info").is_object() && value.at("info").contains("outcome")
        && value.at("info").at("outcome") == "success";
    if (!success) throw HarnessError(label + QStringLiteral(" did not return a successful JSON result"));
    return value;
}

json FixtureRun::deviceProcesses(bool detached)
{
    if (!m_device) throw HarnessError(QStringLiteral("Device was not selected"));
    // Counted before the call, so a failed query uses up its number too. The first query is
    // labelled "processes-1", the next "processes-2", and each keeps its own result file.
    ++m_querySequence;
    return runDevicectl({QStringLiteral("device"), QStringLiteral("info"), QStringLiteral("processes"), QStringLiteral("--device"), m_device->identifier},
                        QStringLiteral("processes-") + QString::number(m_querySequence), detached, 15);
}

// Checks the bundle's identity, hashes it, copies it through a staging folder into
// "builds/<buildID>" and then records what was stored. The session must already exist, since
// metadata and identity are written through it.
QUrl FixtureRun::captureApplication()
{
    const QString application = standardizedPath(filePath(m_options.application));
    const json information = platform::parsePropertyList(platform::readFile(application + QStringLiteral("/Info.plist")));
    // A missing key yields an empty optional, which compares unequal to the expected name, so an
    // incomplete Info.plist is refused like a foreign one.
    if (!information.is_object() || platform::optionalMember<QString>(information, "CFBundleIdentifier") != fixture::bundleIdentifier
        || platform::optionalMember<QString>(information, "CFBundleExecutable") != fixture::executableName)
        throw HarnessError(QStringLiteral("Only the dedicated OrvaneFixture application is permitted"));
    const QString symbolsPath = application + QStringLiteral(".dSYM");
    const std::optional<QUrl> symbols = platform::entryExists(symbolsPath) ? std::optional<QUrl>(fileLocation(symbolsPath, true)) : std::nullopt;

    // Symbols are part of the hash: the same application with and without a dSYM beside it gets
    // two different build identities.
    const QString buildID = BuildService::buildIdentity(fileLocation(application, true), symbols);
    const QString output = standardizedPath(filePath(m_options.output));
    const QString finalFolder = output + QStringLiteral("/builds/") + buildID;
    const QString name = QFileInfo(application).fileName();
    // The folder is named by the content hash, so an existing one skips the copy.
    if (!platform::entryExists(finalFolder)) {
        // Staging sits in "builds" next to its target, so the final move is a rename between
        // neighbours and no half-copied tree appears under the final name. The fresh UUID keeps
        // parallel captures apart.
        const QString staging = output + QStringLiteral("/builds/.") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        platform::createDirectories(staging);
        try {
            copyTree(application, staging + QLatin1Char('/') + name);
            std::optional<QUrl> copiedSymbols;
            if (symbols) {
                const QString symbolsName = QFileInfo(symbolsPath).fileName();
                copyTree(symbolsPath, staging + QLatin1Char('/') + symbolsName);
                copiedSymbols = fileLocation(staging + QLatin1Char('/') + symbolsName, true);
            }
            // The copies keep the build's modes; in the output folder they are the owner's alone.
            platform::restrictToOwner(staging);
            // Hashing the copies catches a source that changed between the first hash and the end
            // of the copy. Restricting the modes beforehand does no harm, because modes are not
            // hashed.
            if (BuildService::buildIdentity(fileLocation(staging + QLatin1Char('/') + name, true), copiedSymbols) != buildID)
                throw HarnessError(QStringLiteral("Build artifacts changed while they were copied"));
            // A false result is reported as an existing target: if another capture stored the same
            // build in the meantime, this one ends with an error and its staging is removed.
            if (!platform::moveNoReplace(staging, finalFolder))
                throw platform::FileError(QStringLiteral("Could not move “%1”: %2.").arg(QFileInfo(staging).fileName(), platform::systemErrorText(EEXIST)),
                                          EEXIST);
        } catch (...) {
            // The overload with an error code keeps a failed removal from replacing the exception
            // that is rethrown below.
            std::error_code ignored;
            std::filesystem::remove_all(fsPath(staging), ignored);
            throw;
        }
    }

    const QString stored = finalFolder + QLatin1Char('/') + name;
    m_session->updateMetadata({{"buildID", buildID.toStdString()},
                               {"application", stored.toStdString()},
                               {"sourceApplication", application.toStdString()},
                               {"bundleID", fixture::bundleIdentifier.toStdString()},
                               {"version", platform::optionalMember<QString>(information, "CFBundleShortVersionString").value_or(QStringLiteral("unknown")).toStdString()},
                               {"build", platform::optionalMember<QString>(information, "CFBundleVersion").value_or(QStringLiteral("unknown")).toStdString()}});

    // Returns the tool's printed text unparsed. These calls are not detached, so cancelling the
    // run interrupts them.
    const auto uuid = [this](const QString &path, const QString &label) {
        return runTool({QStringLiteral("dwarfdump"), QStringLiteral("--uuid"), path}, label, false, 30).toStdString();
    };
    json identity = {{"buildID", buildID.toStdString()},
                     {"executable", uuid(stored + QLatin1Char('/') + fixture::executableName, QStringLiteral("executable-uuid"))}};
    // The debug library and the dSYM are optional; without them their keys are left out of the
    // identity file rather than written empty.
    if (platform::entryExists(stored + QLatin1Char('/') + fixture::debugLibraryName))
        identity["debugLibrary"] = uuid(stored + QLatin1Char('/') + fixture::debugLibraryName, QStringLiteral("debug-library-uuid"));
    if (platform::entryExists(stored + QStringLiteral(".dSYM"))) identity["dSYM"] = uuid(stored + QStringLiteral(".dSYM"), QStringLiteral("dsym-uuid"));
    m_session->writeFile(QStringLiteral("build-identity.json"), identity);
    return fileLocation(stored, true);
}

} // namespace orvane
