/*
 * Builds and paints the face of a selector as a card: an accent symbol, a caption over an elided
 * value, a progress mark and a chevron in one row. The owner pushes new state through the setters,
 * which pass it on to the child widgets; value and symbol live in those children, while the
 * refreshing flag is also kept here. Colours come from the current theme, set on the children by
 * restyle() and read again at each paint.
 */
#include "Orvane/RunPanes/LaunchSelectorLabel.h"

#include "Orvane/Components/OvDrawing.h"
#include "Orvane/Components/OvSymbolView.h"
#include "Orvane/Components/OvTheme.h"
#include "Orvane/Components/OvWorkingMark.h"
#include "Orvane/Window/ElidedLabel.h"

#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace orvane {

LaunchSelectorLabel::LaunchSelectorLabel(const QString &title, const QString &value, const QString &symbol, bool refreshing,
                                         QWidget *parent)
    : QWidget(parent), m_refreshing(refreshing)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(12);

    m_symbol = new OvSymbolView(symbol, 19, [](const OvTheme &theme) { return theme.accent(); }, this);
    // A fixed 24 px column keeps the texts in place when setSymbol() brings a wider or narrower
    // symbol.
    m_symbol->setFixedWidth(24);
    row->addWidget(m_symbol);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(5);
    m_title = new QLabel(this);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setText(title);
    m_title->setFont(OvTheme::captionFont());
    m_value = new ElidedLabel(value, Qt::ElideMiddle, this);
    m_value->setFont(OvTheme::selectorFont());
    texts->addWidget(m_title);
    texts->addWidget(m_value);
    row->addLayout(texts, 1);
    row->addSpacing(4);

    m_progress = new OvWorkingMark(OvTheme::current(), this, OvWorkingMark::Size::mini);
    // A hidden widget takes no room in a Qt layout, so the texts get the mark's width back when
    // nothing is being read.
    m_progress->setVisible(refreshing);
    row->addWidget(m_progress);
    row->addWidget(new OvSymbolView(QStringLiteral("chevron.down"), 10, [](const OvTheme &theme) { return theme.secondary(); }, this));

    setMinimumHeight(64);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Runs last, since it touches the title, the value and the mark, which must exist by then.
    restyle();
    followAppearance(this, [this] { restyle(); });
}

QString LaunchSelectorLabel::title() const { return m_title->text(); }
QString LaunchSelectorLabel::value() const { return m_value->fullText(); }
QString LaunchSelectorLabel::symbol() const { return m_symbol->symbol(); }

void LaunchSelectorLabel::setValue(const QString &value)
{
    // Compared with the full text, not the shortened one on screen; otherwise an elided value
    // would look changed on every call.
    if (value != m_value->fullText()) m_value->setFullText(value);
}

void LaunchSelectorLabel::setSymbol(const QString &symbol)
{
    if (symbol != m_symbol->symbol()) m_symbol->setSymbol(symbol);
}

void LaunchSelectorLabel::setRefreshing(bool refreshing)
{
    m_refreshing = refreshing;
    m_progress->setVisible(refreshing);
}

void LaunchSelectorLabel::restyle()
{
    const OvTheme theme = OvTheme::current();
    QPalette caption = m_title->palette();
    caption.setColor(QPalette::WindowText, theme.secondary());
    m_title->setPalette(caption);
    QPalette value = m_value->palette();
    value.setColor(QPalette::WindowText, theme.text());
    m_value->setPalette(value);
    m_progress->setTheme(theme);
}

void LaunchSelectorLabel::paintEvent(QPaintEvent *)
{
    const OvTheme theme = OvTheme::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    fillRounded(painter, rect(), 12, theme.surface());
    strokeRounded(painter, rect(), 12, withOpacity(theme.border(), 0.8), 1);
}

} // namespace orvane
