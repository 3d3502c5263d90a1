// Starts a body on the core-work pool that writes FILE after a pause, then leaves main at once: the
// file exists after the program ended only if the application's end waited for the body.
//
//   core-work-exit-helper FILE
#include "Platform/CoreWork.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QThread>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.size() != 1) {
        std::fprintf(stderr, "usage: core-work-exit-helper FILE\n");
        return 2;
    }
    const QString path = arguments.first();
    auto work = platform::coreWork(platform::Cancellation(), [path] {
        QThread::msleep(300);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly)) file.write("done");
        return true;
    });
    std::printf("started\n");
    return 0;
}
