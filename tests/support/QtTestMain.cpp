#include <QCoreApplication>

#include <gtest/gtest.h>

// Tests of services and coroutines need a Qt event loop on the main thread.
int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
