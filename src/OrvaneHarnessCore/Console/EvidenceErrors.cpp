/*
 * Turns errno values and caught exceptions into the errors and texts that the evidence code throws
 * and reports.
 */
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
    return platform::errorDescription(error);
}

QString errorDescription(const std::exception_ptr &error)
{
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return errorDescription(e);
    } catch (...) {
    }
    // Reached for a null pointer and for a thrown object not derived from std::exception.
    return QStringLiteral("Unknown error");
}

} // namespace orvane
