// Applies a build-setting plan and stops for good right after its first project file is written, so a
// test can kill it between two writes. Arguments: the cache root, the container path, then one
// project file, configuration object, key and value per change. Prints "written" once the first file
// is in place; prints the error and exits 1 when the change fails before that.
#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsService.h"
#include "Platform/UserError.h"

#include <QtCore/QCoreApplication>

#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.size() < 6 || (arguments.size() - 2) % 4 != 0) {
        std::fprintf(stderr, "usage: settings-apply-helper CACHE CONTAINER (PROJECT OBJECT KEY VALUE)...\n");
        return 2;
    }
    orvane::BuildSettingPlan plan;
    plan.containerPath = arguments.at(1);
    for (qsizetype i = 2; i + 3 < arguments.size(); i += 4) {
        plan.changes.push_back({arguments.at(i), arguments.at(i + 1), arguments.at(i + 2), arguments.at(i + 3)});
    }
    orvane::ProjectDetailsService service({}, orvane::Toolchain(), arguments.at(0));
    service.write = [](const QByteArray &data, const QString &target) {
        orvane::writeAtomically(data, target);
        std::printf("written\n");
        std::fflush(stdout);
        for (;;) ::pause();
    };
    try {
        service.applySettingsSync(plan);
    } catch (const platform::UserError &error) {
        std::printf("%s\n", error.userText().toUtf8().constData());
        return 1;
    }
    return 0;
}
