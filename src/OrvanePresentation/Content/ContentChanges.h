#pragma once
// The two ways a project's content takes in changes made elsewhere: an undo or redo step, which reverts
// only what its edit changed and keeps later versions as marked copies, and the merge of what workspace
// sync shares.
#include "OrvaneHarnessCore/Content/ContentVault.h"
#include "OrvaneHarnessCore/Sync/WorkspaceSyncValue.h"

#include <QtCore/QString>

#include <utility>

namespace orvane {

// Appended to the titles of the copies an undo or a redo keeps.
inline const QString preservedDuringUndo = QStringLiteral(" \u2014 Preserved during Undo");
inline const QString preservedDuringRedo = QStringLiteral(" \u2014 Preserved during Redo");

// Brings back, item by item, what the step from `target` to `base` changed: notes and lists the step
// touched return to `target`'s versions (a version changed since is first kept as a copy with a fresh
// id and `suffix` on its title), a note a task still links to is kept under its own id, and the
// selection and last tab go back unless changed since. Collapsed states of tasks stay as shown unless
// the step itself collapsed them and nobody changed them since. Identity, name, path and date stay.
void revertContent(ProjectContent &current, const ProjectContent &target, const ProjectContent &base, const QString &suffix);

// What an undo step keeps of the two snapshots it reverts between: the same values with only the notes
// and lists that differ between them (the first of each id, in order), the only items revertContent
// reads. A step of one note's edit in a project of thousands of notes then holds one note, not a copy
// of the whole list.
std::pair<ProjectContent, ProjectContent> stepSnapshots(const ProjectContent &target, const ProjectContent &base);

// The content with the shared state of `sharedProject` merged in: items a known key names but no value
// carries are removed, shared values replace local items (keeping the local modification dates and
// collapsed states) or are added, items no key names stay, and notes and lists end in id-text order.
ProjectContent mergeSharedContent(ProjectContent content, const WorkspaceSyncValues &values, const WorkspaceSyncKeys &knownKeys,
                                  const QUuid &sharedProject);

} // namespace orvane
