/*
 * Small helpers shared by the terminal views: whether actions go to a remote host, how a path is
 * quoted and text screened for control characters, a label elided in its middle, an icon-only menu
 * button, and the host folder browser set up as a page of a sheet. The label's class is local to
 * these functions, so callers hold a plain QLabel and reach its whole text through the setter and
 * getter, which cast back to it.
 */
#include "Orvane/Terminals/TerminalUi.h"

#include "Orvane/Remote/HostDirectoryBrowser.h"

#include "Orvane/Components/OvSymbol.h"
#include "Orvane/Components/OvTheme.h"
#include "Orvane/Components/PlainToolTip.h"
#include "OrvanePresentation/Remote/RemoteWorkspaceLink.h"
#include "OrvanePresentation/Terminals/AppTerminals.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QResizeEvent>
#include <QtWidgets/QLabel>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>

namespace orvane {

namespace {

// The label keeps its whole text and shows what fits.
class MiddleElidedLabel final : public QLabel {
public:
    MiddleElidedLabel(const QString &text, QWidget *parent) : QLabel(parent)
    {
        setTextFormat(Qt::PlainText);
        setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Ignored lets a layout make the label narrower than its text; with another policy a long
        // path would widen the whole sheet.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setMinimumWidth(0);
        setFull(text);
    }
    void setFull(const QString &text)
    {
        m_full = text;
        setPlainToolTip(this, text);
        setAccessibleName(text);
        refit();
    }
    const QString &full() const { return m_full; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        refit();
    }

private:
    void refit()
    {
        // Elides from m_full rather than from the text on show, so a label that grows again gets
        // its letters back. Setting only a changed text avoids a needless relayout at each resize.
        const QString shown = fontMetrics().elidedText(m_full, Qt::ElideMiddle, qMax(0, contentsRect().width()));
        if (shown != text()) setText(shown);
    }
    QString m_full;
};

} // namespace

bool controlsHost(const AppTerminals &terminals)
{
    return terminals.remoteLink && terminals.remoteLink->divertsActions();
}

QString shellQuoted(const QString &path)
{
    QString quoted = path;
    // A single quote cannot be escaped inside single quotes, so each one closes the string, adds
    // an escaped quote and opens it again: it's becomes 'it'\''s'. An empty path becomes '', still
    // one argument.
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

bool holdsControlCharacter(const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F || (u >= 0x80 && u <= 0x9F)) return true;
    }
    return false;
}

QLabel *middleElidedLabel(const QString &text, QWidget *parent) { return new MiddleElidedLabel(text, parent); }

void setMiddleElidedText(QLabel *label, const QString &text)
{
    // A label of another class, or null, is left as it is.
    if (auto *elided = dynamic_cast<MiddleElidedLabel *>(label)) elided->setFull(text);
}

QString middleElidedFullText(const QLabel *label)
{
    if (const auto *elided = dynamic_cast<const MiddleElidedLabel *>(label)) return elided->full();
    return label ? label->text() : QString();
}

void makeMenuButton(QToolButton *button, const QString &symbol, int side)
{
    button->setAutoRaise(true);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
    button->setFixedSize(side, side);
    // A side of 28 gives a glyph of 18; below 22 the glyph stays at 12.
    const int glyph = qMax(12, side - 10);
    button->setIconSize(QSize(glyph, glyph));
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1;
    button->setIcon(QIcon(QPixmap::fromImage(OvSymbol::image(symbol, glyph, OvTheme::current().text(), ratio))));
}

HostDirectoryBrowser *embeddedHostBrowser(RemoteDirectoryPurpose purpose, OrvaneAppModel &model, QStackedWidget *pages,
                                          std::function<void(const QString &)> onChoose, std::function<void()> onCancel)
{
    auto *browser = new HostDirectoryBrowser(purpose, model, std::move(onChoose), std::move(onCancel), pages);
    // The browser becomes an ordinary child instead of a window. Changing window flags hides a
    // widget, hence the show() at the end.
    browser->setWindowFlags(Qt::Widget);
    // In place of the sheet's form it takes the sheet's width, and keeps its own height.
    browser->setMinimumSize(0, browser->height());
    browser->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    pages->addWidget(browser);
    pages->setCurrentWidget(browser);
    browser->show();
    return browser;
}

} // namespace orvane
