#include "Orvane/App/ZembraServices.h"

#include <QtCore/QFile>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>
#include <gtest/gtest.h>

// The application's tests drive real widgets, so they need a widget application (offscreen).
int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Qt keeps its own settings (a file dialog's history) under the configuration folder it finds at their first
    // use, which may be a test's scratch folder, written again after that folder has gone, or the user's own:
    // they go to a folder of this run, which outlives the application.
    QTemporaryDir qtSettings;
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, qtSettings.path());
    // Widgets that keep their layout in the standard defaults store must not write the user's own: the run has
    // a configuration folder of its own before anything asks where the store lives.
    QTemporaryDir configHome;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome.path()));
    // Applications built here, and copies of the program the tests start, never reach the real account
    // service: unless a test names a stand-in, they point at a loopback port nothing listens on.
    if (!qEnvironmentVariableIsSet(orvane::ZembraServices::standInVariable))
        qputenv(orvane::ZembraServices::standInVariable, orvane::ZembraServices::unreachableBaseURL().toString().toUtf8());
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
