#pragma once
#include "OrvaneHarnessCore/Git/GitCommit.h"

#include <QtCore/QList>
#include <QtCore/QString>

namespace orvane {

// Reads NUL-separated history records of six fields (identifier, short identifier, author, ISO 8601
// date, subject, body) in their order; an incomplete last group is dropped. Never fails.
QList<GitCommit> parseCommits(const QString &output);

} // namespace orvane
