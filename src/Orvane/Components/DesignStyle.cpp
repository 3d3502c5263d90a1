#include "Orvane/Components/DesignStyle.h"

#include "Orvane/Components/Appearance.h"
#include "Orvane/Components/OvTheme.h"

#include <QtGui/QPalette>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyleFactory>

namespace orvane {

void applyDesignStyle(QApplication &application)
{
    if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(fusion);
    QApplication::setFont(OvTheme::bodyFont());
    QApplication::setPalette(ovPalette(OvTheme::current()));
    QObject::connect(&Appearance::current(), &Appearance::changed, &application,
                     [] { QApplication::setPalette(ovPalette(OvTheme::current())); });
}

} // namespace orvane
