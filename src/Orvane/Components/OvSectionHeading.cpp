/*
 * Lays out a title and an optional trailing widget in one row, and sets the row's text colour from
 * the current theme at construction and again through the callback given to followAppearance().
 */
#include "Orvane/Components/OvSectionHeading.h"

#include "Orvane/Components/OvDrawing.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>

namespace orvane {

OvSectionHeading::OvSectionHeading(const QString &title, QWidget *trailing, QWidget *parent)
    : QWidget(parent), m_title(new QLabel(title, this)), m_trailing(trailing)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // Markup in a title, such as "<b>New</b>", is shown as typed instead of being interpreted.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(OvTheme::headlineFont());
    row->addWidget(m_title, 0, Qt::AlignVCenter);
    row->addStretch(1);
    // The stretch before it pushes the trailing widget to the far end.
    if (m_trailing) row->addWidget(m_trailing, 0, Qt::AlignVCenter);
    restyle();
    followAppearance(this, [this] { restyle(); });
}

QString OvSectionHeading::title() const
{
    return m_title->text();
}

void OvSectionHeading::restyle()
{
    // The row's foreground: the trailing content inherits it unless it sets its own.
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, OvTheme::current().text());
    setPalette(palette);
}

} // namespace orvane
