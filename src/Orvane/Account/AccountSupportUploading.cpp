/*
 * Forwards a support upload to the account model, or throws a transport error when the model is
 * already gone; inside a coroutine, that error reaches the caller when it awaits the task.
 */
#include "Orvane/Account/AccountSupportUploading.h"

#include "TavrinCore/TavrinError.h"

namespace orvane {

QCoro::Task<tavrin::DiagnosticReceipt> AccountSupportUploading::submitDiagnostics(QString archive, QString description, QString email,
                                                                                  QString category)
{
    if (!m_account) throw tavrin::TavrinError::transport(QStringLiteral("The account services have stopped."));
    co_return co_await m_account->submitDiagnostics(std::move(archive), std::move(description), std::move(email), std::move(category));
}

} // namespace orvane
