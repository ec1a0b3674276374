#include <gtest/gtest.h>
#include <QApplication>

// Every test binary runs with a Qt application on the main thread, as the product does, so that
// main-thread hand-offs and widgets behave as they do in the real process.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
