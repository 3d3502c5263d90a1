#pragma once
#include "OrvaneHarnessCore/Git/GitSnapshot.h"

#include <QtCore/QByteArray>

namespace orvane {

// Reads the output of "status --porcelain=v2 -z" (with or without "--branch") into the branch, head,
// upstream, ahead, behind and changes of a snapshot without root. Throws HarnessError with one sentence
// for output that is not UTF-8 or breaks the record grammar; never guesses.
GitSnapshot parseStatus(const QByteArray &output);

} // namespace orvane
