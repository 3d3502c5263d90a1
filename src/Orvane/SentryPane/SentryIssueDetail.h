#pragma once
#include "Orvane/SentryPane/SentryIssueActions.h"
#include "OrvanePresentation/Sentry/SentryModelValues.h"

#include <QtCore/QPointer>
#include <QtCore/QUuid>
#include <QtWidgets/QScrollArea>

class QVBoxLayout;

namespace orvane {

// The selected issue beside the list: header, the actions band, the facts, and once its recommended
// event is loaded, the missing-symbols note, exceptions, frames and breadcrumbs. Everything is plain,
// selectable text. The pane makes one per selected entry (so "Copied" starts off) and hands in each state.
class SentryIssueDetail final : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int frameRows = 60;
    static constexpr int imageNames = 4;

    SentryIssueDetail(AppSentry &sentry, const QUuid &project, const SentryIssueEntry &entry, WorkspaceNavigation *navigation,
                      AppTerminals *terminals, SentryHandOffTiming timing = {}, QWidget *parent = nullptr);

    void setState(const SentryProjectState &state);
    const SentryIssueEntry &entry() const { return m_entry; }
    SentryIssueActions *actions() const { return m_actions; }

    // The facts in order as label and value; absent values are left out.
    static QList<std::pair<QString, QString>> facts(const SentryIssueEntry &entry, const std::optional<SentryEventDetail> &event);
    // The loaded event when it belongs to this issue.
    static std::optional<SentryEventDetail> matchingEvent(const SentryIssueEntry &entry, const SentryProjectState &state);
    // "2 of 3 frames have no symbols. Sentry has no debug files for A, B. Upload …"; none when nothing is missing.
    static std::optional<QString> missingSymbolsNote(const SentryEventDetail &event);
    static QString framesHeading(const SentryEventDetail &event);
    // "Unhandled", "mechanism · Handled", …; none when there is nothing to say.
    static std::optional<QString> exceptionNote(const SentryException &exception);

    // The texts shown, top to bottom, one per label (for tests and accessibility checks).
    QStringList shownTexts() const;

private:
    void rebuild();

    QPointer<AppSentry> m_sentry;
    const QUuid m_project;
    SentryIssueEntry m_entry;
    SentryProjectState m_state;
    QWidget *m_content = nullptr;
    QVBoxLayout *m_column = nullptr;
    SentryIssueActions *m_actions = nullptr;
    QWidget *m_body = nullptr;
};

} // namespace orvane
