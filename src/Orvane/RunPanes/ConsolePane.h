/*
 * Separates widgets that are built once from refresh methods that copy model state into them. The
 * constructor builds everything, connects the refresh methods to the model's signals and runs each
 * of them once, so the widget pointers are set by the time it returns. The static functions take
 * plain values and need neither a model nor a widget, which lets their texts and rules be checked
 * on their own.
 */
#pragma once
#include <QtWidgets/QWidget>

// Forward declarations are enough for the pointers and references here; code that uses what an
// accessor returns must include that type's own header.
class QCheckBox;
class QDialog;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QToolButton;

namespace orvane {

class ConsoleTable;
class OrvaneAppModel;
class OvButton;
class OvFieldChrome;
class OvWorkingMark;

// The console tab of the diagnostics drawer: one page of indexed output of the selected run (or of every
// saved run) with its search, stream filter, following, paging, copy, context, export and index rebuild.
// Everything shown is the model's published state; every control calls one model operation.
class ConsolePane final : public QWidget {
    Q_OBJECT
public:
    // Keeps a reference to the model, which therefore has to outlive the pane.
    explicit ConsolePane(OrvaneAppModel &model, QWidget *parent = nullptr);
    ~ConsolePane() override;

    // Derived texts and states.
    static QString recordCountText(qsizetype count);
    // The prompt to choose a run needs both flags to be false.
    static QString emptyStateText(bool runSelected, bool searchAllSessions);
    // Drops the fraction, so 12.9 reads as 12.
    static QString textSizeText(double fontSize);
    static QString streamFilterTitle(const QString &streamFilter);
    struct StreamRow {
        QString title;
        QString stream; // what choosing it filters by; empty for all streams
        bool checked = false;
        // Lets whole lists of rows be compared by value.
        bool operator==(const StreamRow &) const = default;
    };
    // The row for all streams comes first, then one row for each available stream in the given
    // order, so two streams make three rows.
    static QList<StreamRow> streamRows(const QStringList &availableStreams, const QString &streamFilter);
    static QString exportTitle(bool exporting);
    // True only when no export is running and there is a selected run or a search over all runs.
    static bool exportEnabled(bool exporting, bool runSelected, bool searchAllSessions);
    static QString rebuildTitle(bool rebuilding);

    // The parts, for the window and the tests.
    OvFieldChrome *searchChrome() const { return m_searchChrome; }
    QLineEdit *searchField() const { return m_search; }
    QToolButton *clearSearchButton() const { return m_clearSearch; }
    OvButton *streamFilterButton() const { return m_streamFilter; }
    OvButton *optionsButton() const { return m_options; }
    OvButton *followButton() const { return m_follow; }
    OvButton *exportButton() const { return m_export; }
    QWidget *noticesRow() const { return m_noticesRow; }
    QLabel *noticesLabel() const { return m_notices; }
    OvButton *rebuildButton() const { return m_rebuild; }
    ConsoleTable *table() const { return m_table; }
    QWidget *emptyOverlay() const { return m_overlay; }
    QLabel *emptyLabel() const { return m_emptyText; }
    OvWorkingMark *emptySpinner() const { return m_emptySpinner; }
    OvButton *earlierButton() const { return m_earlier; }
    OvButton *laterButton() const { return m_later; }
    OvButton *latestButton() const { return m_latest; }
    QLabel *countLabel() const { return m_count; }
    OvWorkingMark *footerSpinner() const { return m_footerSpinner; }
    OvButton *openRunButton() const { return m_openRun; }
    OvButton *contextButton() const { return m_contextButton; }
    OvButton *copyButton() const { return m_copy; }
    QLabel *noticeLine() const { return m_notice; }
    QFrame *optionsPopup() const { return m_popup; }
    QCheckBox *matchCaseSwitch() const { return m_matchCase; }
    QCheckBox *searchAllSwitch() const { return m_searchAll; }
    QCheckBox *wrapSwitch() const { return m_wrap; }
    OvButton *smallerButton() const { return m_smaller; }
    OvButton *largerButton() const { return m_larger; }
    QLabel *textSizeLabel() const { return m_size; }
    QDialog *contextDialog() const { return m_context; }
    QPlainTextEdit *contextText() const { return m_contextText; }
    OvButton *contextDoneButton() const { return m_done; }

    // Opens or closes the options popup, as the Options button does.
    void toggleOptions();
    // The stream menu at its button (the rows of streamRows).
    void openStreamMenu();

private:
    // Called once each by the constructor. The first four append to the pane's column in call
    // order; buildOptions and buildContext make separate windows.
    void buildToolbar();
    void buildNotices();
    void buildRecordArea();
    void buildFooter();
    void buildOptions();
    void buildContext();

    // These read the model afresh and may be repeated at any time once the widgets exist.
    void renderTable();
    void refreshSearch();
    void refreshStreamFilter();
    void refreshFollow();
    void refreshExport();
    void refreshNotices();
    void refreshOverlay();
    void refreshFooter();
    void refreshNoticeLine();
    void refreshOptions();
    void refreshContext();
    void restyle();

    OrvaneAppModel &m_model;

    // The widgets belong to the Qt parent tree, so these pointers own nothing.
    OvFieldChrome *m_searchChrome = nullptr;
    QLineEdit *m_search = nullptr;
    QToolButton *m_clearSearch = nullptr;
    OvButton *m_streamFilter = nullptr;
    OvButton *m_options = nullptr;
    OvButton *m_follow = nullptr;
    OvButton *m_export = nullptr;

    QWidget *m_noticesRow = nullptr;
    QLabel *m_notices = nullptr;
    OvWorkingMark *m_rebuildSpinner = nullptr;
    OvButton *m_rebuild = nullptr;

    ConsoleTable *m_table = nullptr;
    // Shares a grid cell with the table and shows only while the page has no records.
    QWidget *m_overlay = nullptr;
    OvWorkingMark *m_emptySpinner = nullptr;
    QLabel *m_emptyText = nullptr;

    OvButton *m_earlier = nullptr;
    OvButton *m_later = nullptr;
    OvButton *m_latest = nullptr;
    QLabel *m_count = nullptr;
    OvWorkingMark *m_footerSpinner = nullptr;
    OvButton *m_openRun = nullptr;
    OvButton *m_contextButton = nullptr;
    OvButton *m_copy = nullptr;
    // refreshNoticeLine shows and hides this label's parent widget, so the label must stay in a
    // container of its own.
    QLabel *m_notice = nullptr;

    QFrame *m_popup = nullptr;
    QLabel *m_popupTitle = nullptr;
    QCheckBox *m_matchCase = nullptr;
    QCheckBox *m_searchAll = nullptr;
    QCheckBox *m_wrap = nullptr;
    OvButton *m_smaller = nullptr;
    OvButton *m_larger = nullptr;
    QLabel *m_size = nullptr;
    QLabel *m_footnote = nullptr;

    // Reused for each context rather than created anew.
    QDialog *m_context = nullptr;
    QLabel *m_contextTitle = nullptr;
    OvButton *m_done = nullptr;
    QPlainTextEdit *m_contextText = nullptr;
};

} // namespace orvane
