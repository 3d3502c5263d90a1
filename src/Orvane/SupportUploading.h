#pragma once
#include "TavrinCore/Models.h"

#include <QCoro/QCoroTask>
#include <QtCore/QString>

namespace orvane {

// What a support report needs of the account services.
class SupportUploading {
public:
    virtual ~SupportUploading() = default;
    virtual bool isOnline() const = 0;
    // Whether the service offers support uploads; offered while its status is unknown.
    virtual bool diagnosticsEnabled() const = 0;
    // Sends the archive file; awaited inside the report's task, whose cancellation it sees.
    virtual QCoro::Task<tavrin::DiagnosticReceipt> submitDiagnostics(QString archive, QString description, QString email,
                                                                     QString category) = 0;
};

} // namespace orvane
