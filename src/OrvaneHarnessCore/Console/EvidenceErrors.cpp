#include "OrvaneHarnessCore/Console/EvidenceErrors.h"

#include "Platform/FileOperations.h"

#include <cerrno>

namespace orvane {

platform::FileError posixError(int errorNumber)
{
    const int number = errorNumber > 0 ? errorNumber : EIO;
    return platform::FileError(platform::systemErrorText(number), number);
}

QString errorDescription(const std::exception &error)
{
    if (const auto *own = dynamic_cast<const platform::UserError *>(&error)) return own->userText();
    return QString::fromUtf8(error.what());
}

QString errorDescription(const std::exception_ptr &error)
{
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return errorDescription(e);
    } catch (...) {
    }
    return QStringLiteral("Unknown error");
}

} // namespace orvane
