#include <QtCore/QCoreApplication>
#include <gtest/gtest.h>

// Every test executable runs with a Qt application object so that coroutines awaiting
// futures, timers and signals have an event loop on the main thread.
int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
