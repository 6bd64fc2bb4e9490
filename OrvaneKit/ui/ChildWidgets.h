#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <type_traits>

// In a widget class without Q_OBJECT. Qt would look such a class up by its nearest Qt class's
// meta-object and answer with widgets of another class; this hides that meta-object, so that
// findChild, findChildren and qobject_cast by the class do not compile. Use childrenOf and childOf.
#define ORVANE_NO_OWN_META_OBJECT     \
    struct NoOwnMetaObject;           \
    static const NoOwnMetaObject staticMetaObject;

namespace orvane::ui {

// Qt finds children by meta-object, and a class has one of its own only when moc has seen its
// Q_OBJECT. The widgets here have none, so QObject::findChildren<ElidedLabel*>() answers with every
// QLabel, and findChild<RoughCutView*>() with the first QWidget. These look children up by the
// nearest class Qt can tell apart and keep those that are of the asked type.

namespace detail {
template <class Member>
struct DeclaringClass;
template <class Class, class Result, class... Args>
struct DeclaringClass<Result (Class::*)(Args...)> {
    using type = Class;
};
}  // namespace detail

// The nearest class of T, T itself included, with a meta-object of its own: the one whose Q_OBJECT
// declared the qt_metacall that T has.
template <class T>
using MetaClassOf = typename detail::DeclaringClass<decltype(&std::remove_cv_t<T>::qt_metacall)>::type;

template <class T>
QList<T*> childrenOf(const QObject& root, const QString& name = {},
                     Qt::FindChildOptions options = Qt::FindChildrenRecursively) {
    using Lookup = MetaClassOf<T>;
    static_assert(QtPrivate::HasQ_OBJECT_Macro<Lookup>::Value && std::is_base_of_v<Lookup, std::remove_cv_t<T>>,
                  "Qt can tell apart only a class with a meta-object of its own");
    QList<T*> found;
    for (Lookup* candidate : root.findChildren<Lookup*>(name, options))
        if (auto* child = dynamic_cast<T*>(candidate)) found << child;
    return found;
}

// The first child of type T named `name` (any name when null), in Qt's order: the direct children
// first, then each one's own children in turn.
template <class T>
T* childOf(const QObject& root, const QString& name = {}, Qt::FindChildOptions options = Qt::FindChildrenRecursively) {
    if (const auto direct = childrenOf<T>(root, name, Qt::FindDirectChildrenOnly); !direct.isEmpty())
        return direct.front();
    if (options.testFlag(Qt::FindChildrenRecursively))
        for (const QObject* child : root.children())
            if (T* found = childOf<T>(*child, name, options)) return found;
    return nullptr;
}

}  // namespace orvane::ui
