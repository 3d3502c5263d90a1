// The program's entry: the helper modes come first, before anything of the application exists; then
// the launch gate prepares the data root, before any window.
#include "Orvane/LaunchGate.h"
#include "OrvaneHarnessCore/Console/OrvaneHelperCommand.h"

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtWidgets/QApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments.push_back(QString::fromLocal8Bit(argv[i]));
    if (orvane::OrvaneHelperCommand::run(arguments)) return 0;

    QApplication application(argc, argv);
    orvane::LaunchGate::run();

    std::fputs("Orvane: the application window is not part of this build.\n", stderr);
    return 1;
}
