// Runs the live copy effect inside a GUI application for the tests: `gui-effects-helper TEXT` copies
// TEXT through the effect and prints what the clipboard then offers: its formats on the first line, its
// text after that.
#include "OrvanePresentation/AppModel/ArtifactEffects.h"
#include "OrvanePresentation/AppModel/FileReveal.h"

#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>

#include <cstdio>

namespace {
// Nothing is revealed here.
class NoDesktop final : public orvane::RevealDesktop {
public:
    void showItems(const QStringList &, const QString &, std::function<void(bool)> answered) override { answered(true); }
    bool openUrl(const QUrl &) override { return true; }
};
} // namespace

int main(int argc, char **argv)
{
    QGuiApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: gui-effects-helper TEXT\n");
        return 2;
    }
    QGuiApplication::clipboard()->setText(QStringLiteral("earlier"));
    const auto effects = orvane::ArtifactEffects::live(orvane::FileReveal(std::make_shared<NoDesktop>()));
    effects.copy(QString::fromUtf8(argv[1]));
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    std::printf("%s\n%s", data ? data->formats().join(QLatin1Char(',')).toUtf8().constData() : "",
                QGuiApplication::clipboard()->text().toUtf8().constData());
    return 0;
}
