#pragma once
#include <QtGui/QAccessible>
#include <QtCore/QString>

namespace orvane {

// What a design component tells assistive technologies beyond its name (accessibleName), help (tooltip)
// and identifier (objectName). One factory turns every widget that implements it into an accessible
// element.
class OvAccessibleSource {
public:
    virtual ~OvAccessibleSource() = default;
    virtual QAccessible::Role ovAccessibleRole() const = 0;
    virtual QString ovAccessibleValue() const { return {}; }
    virtual QString ovAccessibleHelp() const { return {}; }
    virtual bool ovAccessibleSelected() const { return false; }
    virtual bool ovAccessibleHidden() const { return false; }
    // Increment (+1) or decrement (−1); false when the element cannot step.
    virtual bool ovAccessibleStep(int direction)
    {
        (void)direction;
        return false;
    }
};

// Installs the factory once; every component calls it before it can be queried.
void installOvAccessibility();

} // namespace orvane
