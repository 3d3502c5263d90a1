#include "StandIn.h"

#include <QtCore/QFileInfo>

#include <cstdio>

int main(int argc, char **argv)
{
    const QString self = QFileInfo(QString::fromLocal8Bit(argv[0])).fileName();
    int first = 1;
    QString tool = self;
    if (self == QLatin1String("xcrun")) {
        if (argc < 2) {
            std::fputs("xcrun: error: no tool given\n", stderr);
            return 64;
        }
        tool = QString::fromLocal8Bit(argv[1]);
        first = 2;
    }
    standin::Call call;
    call.tool = tool;
    for (int i = first; i < argc; ++i) call.arguments.push_back(QString::fromLocal8Bit(argv[i]));
    call.developerDir = qEnvironmentVariable("DEVELOPER_DIR");
    // The scenario is read before the call is logged: a test that sees the call may change the scenario
    // at once, and the call must still follow the one it started under.
    const nlohmann::json scenario = standin::scenarioFor(call);
    standin::appendCallLog(call, argc, argv);

    standin::applyPrelude(call, scenario);
    int status = 0;
    if (standin::applyCannedOutput(scenario, &status)) return status;

    if (tool == QLatin1String("xcodebuild")) return standin::xcodebuild(call, scenario);
    if (tool == QLatin1String("actool")) return standin::actool(call, scenario);
    if (tool == QLatin1String("devicectl")) return standin::devicectl(call, scenario);
    if (tool == QLatin1String("dwarfdump")) return standin::dwarfdump(call, scenario);
    if (tool == QLatin1String("lldb-dap")) return standin::lldbDap(call, scenario);
    // The package managers: their calls are logged with their folder; the common knobs decide the rest.
    if (tool == QLatin1String("pod") || tool == QLatin1String("carthage")) return 0;
    std::fprintf(stderr, "xcrun: error: unable to find utility \"%s\"\n", tool.toLocal8Bit().constData());
    return 72;
}
