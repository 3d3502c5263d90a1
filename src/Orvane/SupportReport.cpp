/*
 * Holds the state of a support form and sends the diagnostic log with it. Setters change a field
 * and emit its signal only on a real change, while name and reply email also go through a shared
 * path that shortens and stores them. Sending takes a snapshot of the form, then a coroutine
 * exports the log, zips it into a private temporary folder, uploads it and removes the folder. The
 * sending flag spans that whole run and keeps a second one from starting; a receipt or an issue
 * tells how it ended.
 */
#include "Orvane/SupportReport.h"

#include "OrvaneHarnessCore/Diagnostics/DiagnosticLogDetails.h"
#include "OrvaneHarnessCore/Diagnostics/DiagnosticLogWriter.h"
#include "Platform/Characters.h"
#include "Platform/CoreWork.h"
#include "Platform/FileOperations.h"
#include "Platform/UserError.h"
#include "TavrinCore/TavrinLogger.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QUuid>

#include <cerrno>
#include <sys/stat.h>

namespace orvane {

namespace {

const tavrin::TavrinLogger &supportLog()
{
    static const tavrin::TavrinLogger log(QStringLiteral("support"));
    return log;
}

// Made like mkdtemp: one exclusive folder, owner only, never an entry that was already there.
void createPrivateFolder(const QString &path)
{
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0) {
        // Kept at once, since building the message below may make calls that overwrite errno.
        const int error = errno;
        throw platform::FileError(QStringLiteral("Could not create the folder “%1”: %2.")
                                      .arg(QDir(path).dirName(), platform::systemErrorText(error)),
                                  error);
    }
}

} // namespace

// Contact values go straight into the fields, so loading emits nothing and writes nothing back. A
// stored value over the limit stays whole until its setter runs, even with the same text.
SupportReport::SupportReport(std::shared_ptr<DiagnosticLogWriter> writer, std::shared_ptr<SupportUploading> uploading,
                             platform::UserDefaults contactDefaults, QString temporaryDirectory, QObject *parent)
    : platform::AsyncModel(parent), m_writer(std::move(writer)), m_uploading(std::move(uploading)),
      m_contactDefaults(std::move(contactDefaults)), m_temporaryDirectory(std::move(temporaryDirectory))
{
    // Loaded as stored, without the shortening rule.
    m_reportName = m_contactDefaults.stringValue(QString::fromLatin1(nameKey)).value_or(QString());
    m_replyEmail = m_contactDefaults.stringValue(QString::fromLatin1(emailKey)).value_or(QString());
}

SupportReport::~SupportReport() = default;

void SupportReport::setLogWindow(DiagnosticLogWindow window)
{
    if (m_logWindow == window) return;
    m_logWindow = window;
    Q_EMIT logWindowChanged();
}

void SupportReport::setReportDescription(const QString &text)
{
    if (m_reportDescription == text) return;
    m_reportDescription = text;
    Q_EMIT reportDescriptionChanged();
}

void SupportReport::setReportName(const QString &name)
{
    storeContact(m_reportName, name, nameLimit, nameKey, &SupportReport::reportNameChanged);
}

void SupportReport::setReplyEmail(const QString &email)
{
    storeContact(m_replyEmail, email, emailLimit, emailKey, &SupportReport::replyEmailChanged);
}

// The full value is announced first, then the shortened one, so a view showing the long text is
// told to change. With a limit of 3 and "abc" held, "abcd" gives two signals, "abcd" then "abc",
// and no write, because the result equals what was held on entry.
void SupportReport::storeContact(QString &field, const QString &value, int limit, const char *key,
                                 void (SupportReport::*changed)())
{
    const QString before = field;
    if (field != value) {
        field = value;
        Q_EMIT(this->*changed)();
    }
    // A slot answering the second signal may call the setter again; that nested call stops here
    // instead of shortening and storing once more.
    if (m_storingContact) return;
    const QString taken = platform::leadingCharacters(value, limit);
    if (taken != field) {
        m_storingContact = true;
        field = taken;
        Q_EMIT(this->*changed)();
        m_storingContact = false;
    }
    if (taken != before) m_contactDefaults.set(QString::fromLatin1(key), taken);
}

void SupportReport::sendReport()
{
    if (m_sending || !m_uploading->isOnline() || !m_uploading->diagnosticsEnabled()) return;
    // Copied before the setters below emit, so neither their slots nor later edits change what
    // this report sends.
    const DiagnosticLogWindow window = m_logWindow;
    const DiagnosticSubmission::Description description =
        DiagnosticSubmission::description(m_reportName, m_replyEmail, m_reportDescription);
    setSupportIssue(std::nullopt);
    setReceipt(std::nullopt);
    setSending(true);
    supportLog().info(QStringLiteral("Submitting diagnostic logs; window=") + title(window) + QLatin1Char('.'));
    m_supportTask = launchOwnedTask(
        [this, window, description](platform::Cancellation cancellation) { return report(cancellation, window, description); });
    if (!m_supportTask) setSending(false); // shutting down: nothing was started
}

// Only asks the task to stop: the sending flag stays set until the coroutine has cleaned up.
void SupportReport::cancel()
{
    if (m_supportTask) m_supportTask->cancellation.cancel();
}

platform::ModelTask<> SupportReport::report(platform::Cancellation cancellation, DiagnosticLogWindow window,
                                    DiagnosticSubmission::Description description)
{
    const QString folder =
        m_temporaryDirectory + QStringLiteral("/Orvane-support-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Set only after the folder was made here, so a failed mkdir, an existing path included, never
    // leads to removing someone else's folder.
    bool created = false;
    try {
        // The work holds its own reference to the writer and does not reach it through this
        // object.
        auto writer = m_writer;
        auto exporting = [writer, window] { return writer->exportLog(window); };
        const QByteArray log = co_await platform::coreWork(cancellation, exporting);
        cancellation.check();
        createPrivateFolder(folder);
        created = true;
        const QString archive = folder + QStringLiteral("/Orvane-logs.zip");
        auto writing = [archive, log] { platform::atomicReplace(archive, DiagnosticSubmission::archive(log), 0600); };
        co_await platform::coreWork(cancellation, writing);
        cancellation.check();
        const tavrin::DiagnosticReceipt receipt = co_await m_uploading->submitDiagnostics(
            archive, description.text, description.email.value_or(QString()), QStringLiteral("log"));
        // Cancellation is not checked after the upload returns: a report that was received shows
        // its receipt even if a cancel came late.
        setReceipt(receipt.reference);
        supportLog().info(QStringLiteral("Diagnostic logs received; reference=") + receipt.reference + QLatin1Char('.'));
        // Cleared only on success; a failed or cancelled report keeps its text for another try.
        setReportDescription(QString());
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        // A cancelled report ends quietly.
        if (!cancellation.isCancelled()) {
            const auto [domain, code] = DiagnosticLogDetails::domainAndCode(error);
            supportLog().error(QStringLiteral("Diagnostic log submission failed; error domain=") + domain + QStringLiteral(", code=")
                               + QString::number(code) + QLatin1Char('.'));
            setSupportIssue(QStringLiteral("The report was not confirmed. ") + platform::errorDescription(error));
        }
    }
    // Reached after success, failure and cancellation alike, as the catch above lets nothing
    // through.
    if (created) QDir(folder).removeRecursively();
    setSending(false);
    m_supportTask.reset();
}

void SupportReport::setSending(bool sending)
{
    if (m_sending == sending) return;
    m_sending = sending;
    Q_EMIT sendingChanged();
}

void SupportReport::setReceipt(std::optional<QString> receipt)
{
    if (m_receipt == receipt) return;
    m_receipt = std::move(receipt);
    Q_EMIT receiptChanged();
}

void SupportReport::setSupportIssue(std::optional<QString> issue)
{
    // None and an empty text differ here: going from none to none is silent, from none to an empty
    // text is announced.
    if (m_supportIssue == issue) return;
    m_supportIssue = std::move(issue);
    Q_EMIT supportIssueChanged();
}

} // namespace orvane
