#pragma once
#include "OrvanePresentation/Sentry/SentryModelValues.h"

#include <QtCore/QPointer>
#include <QtCore/QUuid>
#include <QtWidgets/QWidget>

#include <chrono>

class QLabel;
class QMenu;
class QTimer;
class QToolButton;

namespace orvane {

class AppSentry;
class AppTerminals;
class OvButton;
class WorkspaceNavigation;

struct SentryHandOffTiming {
    std::chrono::milliseconds copied{2000};  // "Copied" stays this long
    std::chrono::milliseconds refusal{4000}; // a refused paste's hint stays this long
};

// The band under an issue's header: Resolve / Archive or Reopen, the More menu, and the hand-off to an
// agent ("Copy for Agent", "Send to Terminal"). Status controls only ask the model; the brief goes to the
// clipboard or, through the terminal view's safe paste, into a running project terminal.
class SentryIssueActions final : public QWidget {
    Q_OBJECT
public:
    SentryIssueActions(AppSentry &sentry, const QUuid &project, WorkspaceNavigation *navigation, AppTerminals *terminals,
                       SentryHandOffTiming timing = {}, QWidget *parent = nullptr);

    void setEntry(const SentryIssueEntry &entry, bool busy);

    static inline const QString refusalText =
        QStringLiteral("This terminal's program does not accept pasted text safely. Use Copy for Agent.");

    // Shared with the issue list's context menu: only https addresses are opened or copied.
    static void openLink(AppSentry *sentry, const std::optional<QUrl> &url);
    static void copyLink(const std::optional<QUrl> &url);

    void copyForAgent();
    // Pastes the brief into the tab's terminal; false when nothing was pasted.
    bool sendToTerminal(const QUuid &tabID);

    bool copied() const { return m_copied; }
    OvButton *reopenButton() const { return m_reopen; }
    OvButton *resolveButton() const { return m_resolve; }
    QToolButton *archiveButton() const { return m_archive; }
    QToolButton *moreButton() const { return m_more; }
    OvButton *copyButton() const { return m_copy; }
    QToolButton *sendButton() const { return m_send; }
    QLabel *hintLabel() const { return m_hint; }
    // The Send to Terminal menu as it is built when it opens.
    QMenu *sendMenu() const { return m_sendMenu; }
    // One row when both groups fit the width, else the status group above the hand-off group.
    bool oneRow() const { return m_oneRow; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildMoreMenu();
    void buildSendMenu();
    void setCopied(bool on);
    void showRefusal();
    void arrange();
    bool fits(int width) const;

    QPointer<AppSentry> m_sentry;
    const QUuid m_project;
    QPointer<WorkspaceNavigation> m_navigation;
    QPointer<AppTerminals> m_terminals;
    const SentryHandOffTiming m_timing;
    SentryIssueEntry m_entry;
    bool m_busy = false;
    bool m_copied = false;
    bool m_oneRow = true;

    QWidget *m_status = nullptr;
    QWidget *m_handOff = nullptr;
    OvButton *m_reopen = nullptr;
    OvButton *m_resolve = nullptr;
    QToolButton *m_archive = nullptr;
    QToolButton *m_more = nullptr;
    QMenu *m_moreMenu = nullptr;
    OvButton *m_copy = nullptr;
    QToolButton *m_send = nullptr;
    QMenu *m_sendMenu = nullptr;
    QLabel *m_hint = nullptr;
    QTimer *m_hintTimer = nullptr;
};

} // namespace orvane
