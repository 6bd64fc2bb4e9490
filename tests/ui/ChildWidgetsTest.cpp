#include "ui/ChildWidgets.h"
#include "ui/ElidedLabel.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <type_traits>

namespace orvane::ui {
namespace {

// A widget class of the project is told apart by Qt only through its nearest Qt class; one of Qt's
// own is its own.
static_assert(std::is_same_v<MetaClassOf<ElidedLabel>, QLabel>);
static_assert(std::is_same_v<MetaClassOf<const ElidedLabel>, QLabel>);
static_assert(std::is_same_v<MetaClassOf<QPushButton>, QPushButton>);

// Qt's own lookups by such a class (findChild, findChildren, qobject_cast) do not compile.
template <class T>
concept QtCanLookUp = requires { T::staticMetaObject.className(); };
static_assert(!QtCanLookUp<ElidedLabel>);
static_assert(QtCanLookUp<QLabel>);

// Plain labels of the same name before, beside and around the elided ones (Qt itself would answer
// all four for ElidedLabel): only the elided ones are found, in Qt's order.
TEST(ChildWidgets, OnlyWidgetsOfTheAskedClassAreFound) {
    QWidget root;
    auto* plain = new QLabel(QStringLiteral("plain"), &root);
    auto* box = new QWidget(&root);
    auto* deep = new ElidedLabel(QStringLiteral("deep"), QApplication::font(), Qt::white, box);
    new QLabel(QStringLiteral("beside"), box);
    auto* near = new ElidedLabel(QStringLiteral("near"), QApplication::font(), Qt::white, &root);
    for (QLabel* label : root.findChildren<QLabel*>()) label->setObjectName(QStringLiteral("title"));

    EXPECT_EQ(childrenOf<ElidedLabel>(root), (QList<ElidedLabel*>{deep, near}));
    EXPECT_EQ(childrenOf<const ElidedLabel>(root, QStringLiteral("title"), Qt::FindDirectChildrenOnly),
              (QList<const ElidedLabel*>{near}));
    // As Qt's own lookup: a direct child before a deeper one.
    EXPECT_EQ(childOf<ElidedLabel>(root, QStringLiteral("title")), near);
    EXPECT_EQ(childOf<ElidedLabel>(*box), deep);
    EXPECT_EQ(childOf<ElidedLabel>(root, QStringLiteral("other")), nullptr);
    EXPECT_EQ(childOf<QLabel>(root, QStringLiteral("title")), plain);
    EXPECT_EQ(childrenOf<QLabel>(root), root.findChildren<QLabel*>());
}

}  // namespace
}  // namespace orvane::ui
