#pragma once
// How one issue of the Crashes list reads and is coloured: pure functions of the issue, the clock and
// the theme, so the list's delegate and the detail's badges draw the same words and tones.
#include "Orvane/Components/OvStatusBadge.h"
#include "Orvane/Components/OvTheme.h"
#include "OrvanePresentation/Sentry/SentryModelValues.h"

#include <QtCore/QDateTime>
#include <QtWidgets/QStyledItemDelegate>

#include <optional>

namespace orvane {

// "now", "5 min ago", "3 hr ago", "2 days ago", "3 wk ago", "4 mo ago", "2 yr ago"; a time ahead of
// `now` (a fast device clock) reads "now".
QString sentryRelativeTime(const QDateTime &when, const QDateTime &now);
// "1 event · 0 users": plain decimal numbers, no digit grouping.
QString sentryIssueCounts(qint64 events, qint64 users);
// "1 Apr 2025, 10:15:30" style: the locale's short date and long-enough time.
QString sentryDateTimeText(const QDateTime &when, bool seconds);
// The first letter of every word in upper case.
QString sentryCapitalized(const QString &text);
// Only https addresses are offered as links anywhere in the pane.
bool sentryOpensAsLink(const std::optional<QUrl> &url);
// A button or menu text shown literally: the mnemonic marker is doubled.
QString sentryLiteralText(QString text);

// The status in words and how they are toned.
struct SentryStatusLook {
    enum class Tone { secondary, success, warning };
    QString words;
    Tone tone = Tone::secondary;
    bool unhandled = false;
    OvStatusBadge::Kind badge = OvStatusBadge::Kind::neutral;

    QColor color(const OvTheme &theme) const;
    bool operator==(const SentryStatusLook &) const = default;
};
SentryStatusLook sentryStatusLook(const SentryIssue &issue);
// The level's badge: "fatal" and "error" fault, "warning" warning, anything else neutral.
OvStatusBadge::Kind sentryLevelKind(const QString &level);

// The four lines of a row.
struct SentryIssueRowLook {
    QString headline;
    std::optional<QString> lastSeen;    // relative; none without a last-seen time
    std::optional<QString> lastSeenTip; // "Last seen " and the date
    QString project;
    QString detail;
    QString shortID;
    QString counts;
    SentryStatusLook status;
    bool changing = false;

    bool operator==(const SentryIssueRowLook &) const = default;
};
SentryIssueRowLook sentryIssueRowLook(const SentryIssueEntry &entry, bool changing, const QDateTime &now);
// The selected row's fill: the accent at 0.13 in the dark palette, 0.08 in the light; clear otherwise.
QColor sentryRowHighlight(bool selected, const OvTheme &theme);

// Paints one row of the issue list from its look (the list model hands the look out under lookRole).
class SentryIssueRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int lookRole = Qt::UserRole + 1;
    static constexpr int selectedRole = Qt::UserRole + 2;
    static constexpr int padding = 8;
    static constexpr int lineGap = 4;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option, const QModelIndex &index) override;

    // Where the last-seen text and the project line lie in a row's rectangle (for their tooltips).
    static QRect lastSeenRect(const SentryIssueRowLook &look, const QRect &row);
    static QRect projectRect(const SentryIssueRowLook &look, const QRect &row);
};

} // namespace orvane

Q_DECLARE_METATYPE(orvane::SentryIssueRowLook)
