/*
 * Gives widgets that implement OvAccessibleSource an accessible interface of their own. Qt calls
 * the factory with an object; if it is a widget and a source, the adapter built for it takes role,
 * value, help and state from the source and leaves the rest to QAccessibleWidget. Actions go the
 * other way, as button clicks or steps on the source.
 */
#include "Orvane/Components/OvAccessible.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QAccessibleWidget>
#include <QtWidgets/QWidget>

#include <mutex>

namespace orvane {

namespace {

class OvAccessibleWidget : public QAccessibleWidget {
public:
    OvAccessibleWidget(QWidget *widget, OvAccessibleSource *source)
        : QAccessibleWidget(widget, source->ovAccessibleRole()), m_source(source)
    {
    }

    QString text(QAccessible::Text kind) const override
    {
        switch (kind) {
        case QAccessible::Value: return m_source->ovAccessibleValue();
        case QAccessible::Name: {
            const QString name = QAccessibleWidget::text(kind);
            auto *button = qobject_cast<QAbstractButton *>(widget());
            // An explicit accessible name wins; a button without one is announced by its label.
            return name.isEmpty() && button ? button->text() : name;
        }
        case QAccessible::Help: {
            const QString help = m_source->ovAccessibleHelp();
            return help.isEmpty() ? QAccessibleWidget::text(kind) : help;
        }
        default: return QAccessibleWidget::text(kind);
        }
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        // An unselected source keeps the base state, so it is not reported as selectable either.
        if (m_source->ovAccessibleSelected()) {
            state.selectable = true;
            state.selected = true;
        }
        if (m_source->ovAccessibleHidden()) state.invisible = true;
        if (auto *button = qobject_cast<QAbstractButton *>(widget())) {
            state.focusable = button->focusPolicy() != Qt::NoFocus;
            state.pressed = button->isDown();
        }
        return state;
    }

    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        if (qobject_cast<QAbstractButton *>(widget())) names.push_back(pressAction());
        // Only a splitter offers the two step actions, which reach the source as +1 and -1.
        if (role() == QAccessible::Splitter) names << increaseAction() << decreaseAction();
        return names;
    }

    void doAction(const QString &name) override
    {
        if (name == pressAction()) {
            if (auto *button = qobject_cast<QAbstractButton *>(widget())) {
                // On a disabled button the press is dropped, not handed on to the base class.
                if (button->isEnabled()) button->click();
            }
            return;
        }
        if (name == increaseAction()) {
            m_source->ovAccessibleStep(1);
            return;
        }
        if (name == decreaseAction()) {
            m_source->ovAccessibleStep(-1);
            return;
        }
        QAccessibleWidget::doAction(name);
    }

private:
    OvAccessibleSource *m_source;
};

QAccessibleInterface *factory(const QString &, QObject *object)
{
    if (!object || !object->isWidgetType()) return nullptr;
    // A cross cast from QObject to the source, which is a second base class beside the widget.
    // Returning null lets Qt go on to other factories, so ordinary widgets keep their usual
    // interface.
    auto *source = dynamic_cast<OvAccessibleSource *>(object);
    if (!source) return nullptr;
    return new OvAccessibleWidget(static_cast<QWidget *>(object), source);
}

} // namespace

void installOvAccessibility()
{
    static std::once_flag once;
    // Widgets call this from their constructors, as OrvaneMark does, so it runs many times but
    // installs the factory once.
    std::call_once(once, [] { QAccessible::installFactory(factory); });
}

} // namespace orvane
