#include <QtWidgets/QApplication>
#include <gtest/gtest.h>

// The application's tests drive real widgets, so they need a widget application (offscreen).
int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
