#pragma once
#include <QtCore/QString>

namespace orvane {

// The lower-case identity that matches one package across project files, manifests and lockfiles:
// "https://github.com/Org/Swift-Log.git" → "swift-log", "git@host:Org/Repo.git" → "repo",
// "../Packages/MyPkg" → "mypkg". The ".git" suffix is cut before the split, so ".../repo.git/" stays
// "repo.git".
QString packageIdentity(const QString &location);

} // namespace orvane
