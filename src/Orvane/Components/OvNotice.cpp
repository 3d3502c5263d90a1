/*
 * Builds a message banner as one row of symbol, text and optional buttons, over a tinted plate.
 * The fault and success flags pick both the colour and the symbol through two static functions
 * that test them in the same order, so the two agree. Text colours are pushed into the palette by
 * restyle(), at construction and when the appearance changes, while the plate's colour is looked
 * up at each paint.
 */
#include "Orvane/Components/OvNotice.h"

#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvDrawing.h"
#include "Orvane/Components/OvSymbolView.h"
#include "Orvane/Components/PlainToolTip.h"

#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>

namespace orvane {

OvNotice::OvNotice(const QString &text, bool fault, bool success, std::optional<Action> action,
                   std::function<void()> dismiss, QWidget *parent)
    : QWidget(parent), m_fault(fault), m_success(success)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(10);

    // The symbol gets a function instead of a fixed colour, so its tint can be worked out for
    // whichever theme is passed in.
    m_symbol = new OvSymbolView(symbolName(fault, success), OvTheme::bodyFont().pixelSize(),
                                [fault, success](const OvTheme &theme) { return tint(theme, fault, success); }, this);
    row->addWidget(m_symbol, 0, Qt::AlignTop);

    m_text = new QLabel(this);
    // Set before the text, so that markup in a message is shown literally and not interpreted.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setText(text);
    // The policy first: word wrap then adds height-for-width to it, so the banner is as tall as its lines.
    m_text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_text->setWordWrap(true);
    m_text->setFont(OvTheme::captionFont());
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    row->addWidget(m_text, 1, Qt::AlignTop);

    if (action) {
        m_action = new OvButton(action->title, OvActionRole::quiet, true, this);
        // The callback is copied into the lambda because the action parameter is gone once the
        // constructor returns. It may be empty, hence the check at the click.
        connect(m_action, &QAbstractButton::clicked, this, [perform = action->perform] {
            if (perform) perform();
        });
        row->addWidget(m_action, 0, Qt::AlignTop);
    }
    // An empty callback means no button at all, so the lambda below can call it unchecked.
    if (dismiss) {
        m_dismiss = new OvButton(QString(), OvActionRole::quiet, true, this);
        m_dismiss->setSymbol(QStringLiteral("xmark"));
        // The button has a symbol but no text, so its name for assistive technology must be set by
        // hand.
        m_dismiss->setAccessibleName(QStringLiteral("Dismiss notice"));
        setPlainToolTip(m_dismiss, QStringLiteral("Dismiss notice"));
        connect(m_dismiss, &QAbstractButton::clicked, this, [dismiss] { dismiss(); });
        row->addWidget(m_dismiss, 0, Qt::AlignTop);
    }
    // The buttons are taller than a line of text: the text starts level with their labels.
    if (m_action || m_dismiss) {
        const int lift = (m_action ? m_action : m_dismiss)->sizeHint().height();
        const int offset = std::max(0, (lift - m_text->fontMetrics().height()) / 2);
        m_text->setContentsMargins(0, offset, 0, 0);
        m_symbol->setContentsMargins(0, 0, 0, 0);
        row->setAlignment(m_symbol, Qt::AlignTop);
        // The symbol is aligned to the top, so adding the offset twice moves its vertical centre
        // down by one offset, in step with the first line of text: 16 high becomes 16 + 12 = 28.
        m_symbol->setFixedHeight(m_symbol->sizeHint().height() + 2 * offset);
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    restyle();
    followAppearance(this, [this] { restyle(); });
}

QString OvNotice::text() const
{
    return m_text->text();
}

QColor OvNotice::tint(const OvTheme &theme, bool fault, bool success)
{
    if (fault) return theme.fault();
    if (success) return theme.success();
    return theme.warning();
}

QString OvNotice::symbolName(bool fault, bool success)
{
    if (fault) return QStringLiteral("exclamationmark.circle.fill");
    if (success) return QStringLiteral("checkmark.circle.fill");
    return QStringLiteral("info.circle");
}

// Sets the palette on the banner itself; the text label, which has none of its own, inherits the
// colours from it.
void OvNotice::restyle()
{
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, OvTheme::current().text());
    palette.setColor(QPalette::Text, OvTheme::current().text());
    setPalette(palette);
}

void OvNotice::paintEvent(QPaintEvent *)
{
    // Fill and border share one colour and differ only in opacity, so both follow the flags and
    // the theme together.
    const QColor color = tint(OvTheme::current(), m_fault, m_success);
    QPainter painter(this);
    fillRounded(painter, rect(), 8, withOpacity(color, 0.075));
    strokeRounded(painter, rect(), 8, withOpacity(color, 0.25), 1);
}

} // namespace orvane
