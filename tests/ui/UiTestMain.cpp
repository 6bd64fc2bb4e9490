#include "ui/QtTheme.h"

#include <QApplication>

#include <gtest/gtest.h>

// Widgets need an application object; the tests draw on the offscreen platform, with no display,
// unless a run on a virtual display names another platform.
int main(int argc, char** argv) {
    const QByteArray platform = qgetenv("ORVANE_UI_TEST_PLATFORM");
    qputenv("QT_QPA_PLATFORM", platform.isEmpty() ? QByteArray("offscreen") : platform);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    orvane::ui::applyDarkTheme(application);
    return RUN_ALL_TESTS();
}
