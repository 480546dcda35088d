#include "tests/support/TestSandbox.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// The application object makes this the main thread, where every decoder
// refuses to run; tests decode on threads of their own (MediaTestSupport.h).
int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir sandbox;
    if (!enterTestSandbox(sandbox))
        return 2;
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
