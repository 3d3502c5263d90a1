#pragma once
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

class QLabel;

namespace orvane {

class AppSentry;
class OvButton;
class OvWorkingMark;

// What the Crashes pane shows while a Sentry sign-in runs in the browser: approve there, open the page
// again or cancel; when the desktop opened no browser, that it did not, with the page's link to copy;
// once the browser handed the access back, that the connection is being finished.
class SentrySignInProgress final : public QWidget {
    Q_OBJECT
public:
    explicit SentrySignInProgress(AppSentry &sentry, QWidget *parent = nullptr);

    // The detail until the desktop said whether a browser took the page, while the browser shows it, and
    // while the desktop refused to open it.
    static QString openingText();
    static QString openedText();
    static QString refusedText();

    // Turns while the browser has the page; hidden while the desktop refused it.
    OvWorkingMark *progressMark() const { return m_mark; }
    QLabel *titleLabel() const { return m_title; }
    QLabel *detailLabel() const { return m_detail; }
    OvButton *reopenButton() const { return m_reopen; }
    // Shown while the desktop refused the page.
    OvButton *copyLinkButton() const { return m_copyLink; }
    OvButton *cancelButton() const { return m_cancel; }

private:
    void redraw();

    QPointer<AppSentry> m_sentry;
    OvWorkingMark *m_mark;
    QLabel *m_title;
    QLabel *m_detail;
    OvButton *m_copyLink;
    OvButton *m_reopen;
    OvButton *m_cancel;
};

} // namespace orvane
