#include "ui/ElidedLabel.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

namespace orvane::ui {
namespace {

// A label in a window of its own, laid out at a width and drawn; then a pointer rests on it.
struct ElidedLabelOnScreen {
    QWidget window;
    ElidedLabel* label = new ElidedLabel(QStringLiteral("A001C004_230612_interview_take_4.MOV"), QApplication::font(),
                                         Qt::white, &window);

    ElidedLabelOnScreen() {
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
    }
    int wholeWidth() const { return label->fontMetrics().horizontalAdvance(label->text()) + 40; }
    void showAt(int width) {
        window.resize(width, 40);
        label->setGeometry(0, 0, width, 30);
        label->repaint();
        const QPoint at(4, 4);
        QHelpEvent hover(QEvent::ToolTip, at, label->mapToGlobal(at));
        QApplication::sendEvent(label, &hover);
        QToolTip::hideText();
    }
    bool cut() const { return label->shownText() != label->text(); }
};

// A tooltip the owner gave is its own to keep, at every width, even when it is the whole text the
// label gives itself while cut; without one, the label's own tooltip follows the cut.
TEST(ElidedLabel, AnOwnersTooltipOutlastsEveryWidth) {
    enum class Owner { none, other, wholeText, wholeTextWhileCut, clearedWhileCut };
    const struct {
        const char* name;
        Owner owner;
    } cases[] = {
        {"no tooltip of the owner's", Owner::none},
        {"a tooltip of the owner's", Owner::other},
        {"the owner's tooltip is the whole text", Owner::wholeText},
        {"the owner gives the whole text while the label shows it cut", Owner::wholeTextWhileCut},
        {"the owner takes its tooltip back while the label is cut", Owner::clearedWhileCut},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ElidedLabelOnScreen screen;
        ElidedLabel& label = *screen.label;
        const QString whole = label.text();
        const int wide = screen.wholeWidth();
        if (c.owner == Owner::other || c.owner == Owner::clearedWhileCut) label.setToolTip(QStringLiteral("Interview, take 4"));
        if (c.owner == Owner::wholeText) label.setToolTip(whole);
        screen.showAt(wide);
        ASSERT_FALSE(screen.cut());
        screen.showAt(wide / 3);
        ASSERT_TRUE(screen.cut());
        if (c.owner == Owner::wholeTextWhileCut) label.setToolTip(whole);
        if (c.owner == Owner::clearedWhileCut) label.setToolTip(QString());
        screen.showAt(wide / 3);

        const bool owned = c.owner != Owner::none && c.owner != Owner::clearedWhileCut;
        const QString ownersTip = c.owner == Owner::other ? QStringLiteral("Interview, take 4") : whole;
        EXPECT_EQ(label.toolTip(), owned ? ownersTip : whole) << "cut";
        EXPECT_EQ(label.hoverTip(), owned ? ownersTip : whole) << "cut";
        screen.showAt(wide);
        EXPECT_EQ(label.toolTip(), owned ? ownersTip : QString()) << "whole";
        EXPECT_EQ(label.hoverTip(), owned ? ownersTip : QString()) << "whole";
    }
}

}  // namespace
}  // namespace orvane::ui
