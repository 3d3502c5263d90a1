#include <QtWidgets/QApplication>
#include <gtest/gtest.h>

// Test executables of windows and dialogs run with a widget application object.
int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
