#pragma once
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <functional>

namespace orvane {

class FileReveal;

// The two side effects of the run-artifact actions, run on the GUI thread: putting text on the
// clipboard and showing a file in the file manager. Tests give their own.
struct ArtifactEffects {
    std::function<void(const QString &text)> copy;
    // `answered` is called once, on the GUI thread: whether something showed the file.
    std::function<void(const QUrl &file, std::function<void(bool shown)> answered)> reveal;

    // The clipboard of the GUI application (nothing without one) and the given reveal.
    static ArtifactEffects live(const FileReveal &reveal);
    // The same with the file manager of the session bus.
    static ArtifactEffects live();
};

} // namespace orvane
