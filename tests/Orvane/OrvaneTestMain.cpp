#include <QtWidgets/QApplication>
#include <gtest/gtest.h>

// The application's tests drive real dialogs and widgets: they run with a widget application object.
int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
