/*
 * Sends a diagnostic archive in two exchanges: a JSON announcement brings back a ticket, whose id
 * and upload token then address and authorise a PUT of the file. The size read at the start serves
 * the limit checks, the announcement and Content-Length alike, so the archive has to stay
 * unchanged until the upload ends. Bad input is thrown before anything is sent.
 */
#include "Platform/HarnessError.h"
#include "TavrinCore/TavrinLogger.h"
#include "TavrinTransport/TavrinClient.h"

#include <QtCore/QFileInfo>

namespace tavrin {

namespace {

// A failure that may pass on a second try at once.
bool uploadMayBeRetried(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const TavrinError &error) {
        // answer() reports an offline client and a timed-out upload as `transport` as well, so
        // both get the second try.
        if (error.kind() == TavrinError::Kind::transport) return true;
        return error.kind() == TavrinError::Kind::status && (error.statusCode() == 502 || error.statusCode() == 503 || error.statusCode() == 504);
    } catch (...) {
        // A cancelled exchange ends here, since answer() reports it as a HarnessError, and is not
        // repeated.
        return false;
    }
}

} // namespace

QCoro::Task<DiagnosticReceipt> TavrinClient::submitDiagnostics(QString archive, QString description, QString email, DeviceDescription device,
                                                               std::optional<QString> token, std::optional<QString> category,
                                                               platform::Cancellation cancellation) const
{
    const TavrinClient self = *this;
    if (description.size() > maximumDescriptionLength) throw DiagnosticsInputError(DiagnosticsInputError::Case::descriptionTooLong);
    const QFileInfo file(archive);
    if (!file.exists() || !file.isFile() || file.size() < minimumArchiveBytes) throw DiagnosticsInputError(DiagnosticsInputError::Case::emptyArchive);
    const qint64 size = file.size();
    if (size > maximumArchiveBytes) throw DiagnosticsInputError(DiagnosticsInputError::Case::archiveTooLarge);

    ServiceRequest announcement = self.makeRequest(QStringLiteral("diagnostics"), {}, "POST", token);
    setJsonBody(announcement, DiagnosticBody{device.id, device.model, device.osVersion, description, email, size, category}.toJson());
    const DiagnosticTicket ticket = co_await self.perform<DiagnosticTicket>(std::move(announcement), std::nullopt, cancellation);

    // The upload goes to the service's own address whatever the ticket's id holds, and only it carries the
    // ticket's token.
    const QString path = QStringLiteral("diagnostics/") + ticket.id + QStringLiteral("/archive");
    ServiceRequest upload =
        self.makeRequestForEncodedPath(path, QStringLiteral("diagnostics/") + pathSegment(ticket.id) + QStringLiteral("/archive"), {}, "PUT", ticket.uploadToken);
    // Replaces the 12 seconds that makeRequestForEncodedPath() sets for this path.
    upload.timeout = std::chrono::seconds(8);
    upload.setHeader("Content-Length", QByteArray::number(size));
    upload.setHeader("Content-Type", "application/zip");

    std::exception_ptr failure;
    try {
        co_return co_await self.perform<DiagnosticReceipt>(upload, archive, cancellation);
    } catch (...) {
        // A handler may not contain co_await, so the failure is kept and the second try runs after
        // the block.
        failure = std::current_exception();
    }
    if (!uploadMayBeRetried(failure)) std::rethrow_exception(failure);
    log().warning(QStringLiteral("Diagnostic archive ") + ticket.reference + QStringLiteral(" upload failed; trying once more"));
    // The first try got a copy of `upload`, so the same request can go out again; a second failure
    // reaches the caller.
    co_return co_await self.perform<DiagnosticReceipt>(upload, archive, cancellation);
}

} // namespace tavrin
