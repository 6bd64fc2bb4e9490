#include "ui/QtTheme.h"

#include <QApplication>

#include <gtest/gtest.h>

// Widgets need an application object; the tests draw on the offscreen platform, with no display.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    orvane::ui::applyDarkTheme(application);
    return RUN_ALL_TESTS();
}
