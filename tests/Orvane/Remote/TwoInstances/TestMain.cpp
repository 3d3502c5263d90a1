// The two-instance test's program: without arguments it runs the test, which starts this program twice
// more as its two machines ("--peer NAME ROOT SERVICES TOKEN"), or signs a machine in as the
// application does ("--sign-in SERVICES"). Like the application, it also serves the helper modes its
// terminals start it in (each machine's shells and its login environment).
#include "TwoInstancesPeer.h"
#include "TwoInstancesSignIn.h"

#include "OrvaneHarnessCore/Console/OrvaneHelperCommand.h"

#include <QtCore/QFile>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>
#include <gtest/gtest.h>

#include <cstring>

int main(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments.push_back(QString::fromLocal8Bit(argv[i]));
    if (orvane::OrvaneHelperCommand::run(arguments)) return 0;
    if (argc == 6 && std::strcmp(argv[1], "--peer") == 0) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        QTemporaryDir qtSettings;
        for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
            QSettings::setPath(format, QSettings::UserScope, qtSettings.path());
        QApplication app(argc, argv);
        return two_instances::runPeer(QString::fromLocal8Bit(argv[2]), QFile::decodeName(argv[3]), QString::fromLocal8Bit(argv[4]),
                                      QString::fromLocal8Bit(argv[5]));
    }
    if (argc == 3 && std::strcmp(argv[1], "--sign-in") == 0) {
        QCoreApplication app(argc, argv);
        return two_instances::signInAsTheApplication(QString::fromLocal8Bit(argv[2]));
    }
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
