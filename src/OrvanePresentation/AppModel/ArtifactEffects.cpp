/*
 * Binds the two effects to the desktop: copying replaces the clipboard's content, and revealing is
 * passed on to a file revealer along with its answer callback.
 */
#include "OrvanePresentation/AppModel/ArtifactEffects.h"

#include "OrvanePresentation/AppModel/FileReveal.h"

#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>

namespace orvane {

ArtifactEffects ArtifactEffects::live(const FileReveal &reveal)
{
    ArtifactEffects effects;
    effects.copy = [](const QString &text) {
        // Only a GUI application has a clipboard; elsewhere QGuiApplication::clipboard() would crash.
        if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())) return;
        QClipboard *clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(text);
    };
    // The revealer is captured by copy, which the overload below depends on: it passes a temporary
    // that is gone once the effects are returned.
    effects.reveal = [reveal](const QUrl &file, std::function<void(bool)> answered) { reveal.reveal(file, std::move(answered)); };
    return effects;
}

ArtifactEffects ArtifactEffects::live()
{
    return live(FileReveal::live());
}

} // namespace orvane
