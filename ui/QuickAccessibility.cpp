#include "ui/QuickAccessibility.h"

#include <QAccessible>
#include <QPointer>
#include <QQuickItem>

namespace quillvane {

namespace {

// Qt Quick's interface for an item, with the state its `enabled` gives. Everything
// else is Qt Quick's: the other interfaces (actions, text, value) come from it as they
// are.
class EnabledAwareItem final : public QAccessibleInterface {
public:
    EnabledAwareItem(QQuickItem* item, QAccessibleInterface* quick)
        : m_item(item)
        , m_quick(quick)
        , m_quickId(QAccessible::uniqueId(quick))
    {
        m_watch = QObject::connect(item, &QQuickItem::enabledChanged, item, [item] {
            QAccessible::State changed;
            changed.disabled = true;
            QAccessibleStateChangeEvent event(item, changed);
            QAccessible::updateAccessibility(&event);
        });
    }

    ~EnabledAwareItem() override
    {
        QObject::disconnect(m_watch);
        // Qt Quick's interface sits in the accessibility cache beside this one, which
        // the object's id now names; it goes with it.
        QAccessible::deleteAccessibleInterface(m_quickId);
    }

    bool isValid() const override { return m_item && m_quick->isValid(); }
    QObject* object() const override { return m_quick->object(); }
    QWindow* window() const override { return m_quick->window(); }
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(QAccessible::Relation match) const override
    {
        return m_quick->relations(match);
    }
    QAccessibleInterface* focusChild() const override { return m_quick->focusChild(); }
    QAccessibleInterface* childAt(int x, int y) const override { return m_quick->childAt(x, y); }
    QAccessibleInterface* parent() const override { return m_quick->parent(); }
    QAccessibleInterface* child(int index) const override { return m_quick->child(index); }
    int childCount() const override { return m_quick->childCount(); }
    int indexOfChild(const QAccessibleInterface* child) const override { return m_quick->indexOfChild(child); }
    QString text(QAccessible::Text kind) const override { return m_quick->text(kind); }
    void setText(QAccessible::Text kind, const QString& text) override { m_quick->setText(kind, text); }
    QRect rect() const override { return m_quick->rect(); }
    QAccessible::Role role() const override { return m_quick->role(); }
    QColor foregroundColor() const override { return m_quick->foregroundColor(); }
    QColor backgroundColor() const override { return m_quick->backgroundColor(); }
    void* interface_cast(QAccessible::InterfaceType type) override { return m_quick->interface_cast(type); }

    QAccessible::State state() const override
    {
        QAccessible::State state = m_quick->state();
        if (m_item && !m_item->isEnabled())
            state.disabled = true;
        return state;
    }

private:
    QPointer<QQuickItem> m_item;
    QAccessibleInterface* m_quick;
    QAccessible::Id m_quickId;
    QMetaObject::Connection m_watch;
};

bool askingQuick = false;

QAccessibleInterface* enabledAwareFactory(const QString& className, QObject* object)
{
    auto* item = qobject_cast<QQuickItem*>(object);
    // Asked once per object, with its most derived class first; the walk up its classes
    // reaches Qt Quick's own factories, which answer inside the question below.
    if (!item || askingQuick || className != QLatin1String(object->metaObject()->className()))
        return nullptr;
    askingQuick = true;
    QAccessibleInterface* quick = QAccessible::queryAccessibleInterface(object);
    askingQuick = false;
    return quick ? new EnabledAwareItem(item, quick) : nullptr;
}

} // namespace

void reportDisabledQuickItems()
{
    // Qt Quick installs its factories as its library loads; the last one installed is
    // asked first.
    QAccessible::installFactory(&enabledAwareFactory);
}

} // namespace quillvane
