#pragma once
// The errors that the readers and writers of a run's evidence folder pass on from the system.
#include "Platform/UserError.h"

#include <QtCore/QString>

#include <exception>

namespace orvane {

// The POSIX error of a failed call, described in the system's words; 0 (an unknown error) counts as
// an input/output error.
platform::FileError posixError(int errorNumber);

// The printed description of any error: the user text of our errors, what() of the others.
QString errorDescription(const std::exception &error);
QString errorDescription(const std::exception_ptr &error);

} // namespace orvane
