#pragma once
// The record an update keeps while it changes a container's files: which files it may write and a copy of
// each as it was, in a folder of the cache root. Written before the first edit and removed once the update
// has ended, so a record that is found later belongs to an update that was killed part way; undoing it
// puts every listed file back and removes what the update's atomic writes left half made.
#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsService.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace orvane {

// The container's name in the cache root's "project-files" folder, without extension ("<name>-<digest>"):
// its project files lock adds ".lock", its update record ".update".
QString projectFilesEntry(const QString &cacheRoot, const QString &containerPath);

class UpdateIntent {
public:
    // What the user is told once an interrupted update was put right.
    static const QString &undoneNotice();

    // The record's folder for a container ("<name>-<digest>.update" beside its project files lock).
    static QString folder(const QString &cacheRoot, const QString &containerPath);

    // Writes the record, then a copy of every file that exists (a file that does not is removed again by
    // an undo). Anything an earlier update left in the folder goes first. Throws the writer's or the
    // reader's error, before any listed file has been touched.
    static UpdateIntent begin(const QString &folder, const QString &containerPath, const QStringList &files,
                              const ProjectDetailsService::Writer &write);

    // The update has ended, whichever way: the record goes, then the copies. Never throws.
    void finish() const noexcept;

    // Puts back the files of a record found in the folder and removes the temporary files beside them,
    // then the record. True when there was a record. Throws when a file cannot be put back; the record
    // then stays for the next attempt. A folder holding copies without a record is removed.
    static bool undo(const QString &folder, const ProjectDetailsService::Writer &write);

private:
    explicit UpdateIntent(QString folder) : m_folder(std::move(folder)) {}
    QString m_folder;
};

} // namespace orvane
