// The program's entry: the helper modes come first, before anything of the application exists; then
// the launch gate prepares the data root, before any window; then the application opens its window.
#include "Orvane/App/OrvaneApp.h"
#include "Orvane/App/TerminationSignals.h"
#include "Orvane/Components/DesignStyle.h"
#include "Orvane/LaunchGate.h"
#include "OrvaneHarnessCore/Console/OrvaneHelperCommand.h"
#include "Platform/Bundle.h"

#include <QtCore/QDir>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtWidgets/QApplication>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A later copy hands its arguments to the copy that holds the data root, which runs in another folder:
// the project's path must not depend on this one's.
QStringList withAbsoluteProjectPath(QStringList arguments)
{
    const qsizetype index = arguments.indexOf(QStringLiteral("--open-project"));
    if (index >= 0 && index + 1 < arguments.size() && !orvane::OrvaneApp::isForwardedAddress(arguments.at(index + 1)))
        arguments[index + 1] = QDir::cleanPath(QDir::current().absoluteFilePath(arguments.at(index + 1)));
    return arguments;
}

// Every user of the computer can read a process's command line. An address the desktop started this
// copy with (a sign-in's callback) is blanked there at once; Qt gets a copy of the arguments, which
// lives as long as the process.
char **blankForwardedAddresses(int argc, char **argv)
{
    static std::vector<std::string> copies(argv, argv + argc);
    static std::vector<char *> pointers;
    for (std::string &copy : copies) pointers.push_back(copy.data());
    pointers.push_back(nullptr);
    for (int i = 1; i < argc; ++i)
        if (orvane::OrvaneApp::isForwardedAddress(QString::fromLocal8Bit(argv[i]))) std::memset(argv[i], 0, std::strlen(argv[i]));
    return pointers.data();
}

// A request to quit that comes while the application starts or while it quits is taken as one, never
// ending the process half-way by the signal's default action. Held from before the libraries' own
// initialisers run: a signal sent at the launch then finds the handler in place.
void holdTerminationSignals(int, char **, char **)
{
    orvane::TerminationSignals::holdUntilExit();
}
[[gnu::section(".preinit_array"), gnu::used]] void (*holdAtLoad)(int, char **, char **) = holdTerminationSignals;

} // namespace

int main(int argc, char **argv)
{
    // Logs, crash reports, the updater and the account read the program's identity from here.
    platform::Bundle::setMain(platform::Bundle::application());

    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments.push_back(QString::fromLocal8Bit(argv[i]));
    if (orvane::OrvaneHelperCommand::handles(arguments)) {
        // A helper mode ends at these signals as any program does.
        orvane::TerminationSignals::releaseHold();
        orvane::OrvaneHelperCommand::run(arguments);
        return 0;
    }

    QApplication application(argc, blankForwardedAddresses(argc, argv));
    QApplication::setApplicationName(QStringLiteral("Orvane"));
    // The window decides when the application ends: closing it is a request to quit.
    QApplication::setQuitOnLastWindowClosed(false);
    orvane::LaunchGate::seams().arguments = [] { return withAbsoluteProjectPath(QCoreApplication::arguments().mid(1)); };
    orvane::LaunchGate::run();
    if (!orvane::LaunchGate::prepared()) return 0;

    orvane::applyDesignStyle(application);
    orvane::OrvaneApp::Options options;
    options.arguments = QCoreApplication::arguments();
    options.environment = orvane::LaunchGate::readEnvironment();
    options.instance = orvane::LaunchGate::instance();
    orvane::OrvaneApp app(*orvane::LaunchGate::prepared(), std::move(options));
    app.show();
    const int status = application.exec();
    return status != 0 ? status : app.delegate().quitStatus();
}
