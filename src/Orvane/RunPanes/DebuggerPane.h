#pragma once
#include <QtCore/QLocale>
#include <QtCore/QTimeZone>
#include <QtWidgets/QWidget>

#include <cstdint>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QPlainTextEdit;
class QScrollArea;
class QSplitter;
class QStandardItemModel;
class QVBoxLayout;

namespace orvane {

class ElidedLabel;
class OrvaneAppModel;
class OvButton;
class OvSymbolView;
class OvWorkingMark;
struct InspectorScope;
struct InspectorVariable;

// The heading above one of the inspector's lists: its title, then the number of entries at the far end.
class InspectorHeading : public QWidget {
    Q_OBJECT
public:
    static constexpr int height = 36;

    explicit InspectorHeading(const QString &title, QWidget *parent = nullptr);
    void setCount(qsizetype count);
    QString title() const;
    QString countText() const;

private:
    void restyle();

    QLabel *m_title;
    QLabel *m_count;
};

// The debugger tab of the drawer: the selected run's live stop while it is paused here, else the stops it
// saved. Threads, frames (in pages), scope and variables (in pages, with descent into values) side by
// side, then the debugger command line and its answer. Everything shown is the model's; the pane keeps
// only the typed command.
class DebuggerPane : public QWidget {
    Q_OBJECT
public:
    explicit DebuggerPane(OrvaneAppModel &model, QWidget *parent = nullptr);

    // The heading: a saved stop's "Captured at <ISO time> • <description>" becomes "Captured <local
    // time> · <description>"; every other title shows as it is.
    static QString displayTitle(const QString &title, const QLocale &locale = QLocale::system(),
                                const QTimeZone &zone = QTimeZone::systemTimeZone());
    static QString headerSymbol(bool live);
    static QString variablesPlaceholder(bool live);
    static QString commandPlaceholder(bool live);
    // The scope picker's entry: its name, and " · expensive" for a scope that is costly to read.
    static QString scopeTitle(const InspectorScope &scope);
    static QString threadTitle(std::int64_t id);
    // Send takes the text as typed: blanks only count as a command.
    static bool canSend(bool live, bool busy, const QString &text);
    // Variable rows are made a page at a time as the list scrolls.
    static constexpr int variableBatch = 64;

    bool live() const { return m_live; }
    QString commandText() const;

private:
    void buildHeader(QVBoxLayout *column);
    QWidget *buildThreadsColumn();
    QWidget *buildFramesColumn();
    QWidget *buildVariablesColumn();
    void buildCommandRow(QVBoxLayout *column);

    void restyle();
    void refreshLive();
    void refreshHeader();
    void refreshIssue();
    void refreshSavedStops();
    void rebuildThreads();
    void syncThreadSelection();
    void rebuildFrames();
    void syncFrameSelection();
    void refreshFramePaging();
    void refreshScopes();
    void rebuildVariables();
    void appendVariableRows();
    void refreshVariableChrome();
    void refreshCommand();
    void refreshResponse();
    void sendCommand();

    OrvaneAppModel &m_model;
    bool m_live = false;
    bool m_syncing = false; // the lists follow the model without calling it back

    OvSymbolView *m_symbol = nullptr;
    QLabel *m_title = nullptr;
    OvWorkingMark *m_busy = nullptr;
    QComboBox *m_savedStops = nullptr;
    OvButton *m_refresh = nullptr;
    QLabel *m_issue = nullptr;
    QSplitter *m_columns = nullptr;

    InspectorHeading *m_threadsHeading = nullptr;
    QListView *m_threads = nullptr;
    QStandardItemModel *m_threadItems = nullptr;

    QLabel *m_framesTitle = nullptr;
    OvButton *m_previousFrames = nullptr;
    OvButton *m_nextFrames = nullptr;
    QListView *m_frames = nullptr;
    QStandardItemModel *m_frameItems = nullptr;

    QLabel *m_variablesTitle = nullptr;
    OvButton *m_parent = nullptr;
    QComboBox *m_scope = nullptr;
    ElidedLabel *m_path = nullptr;
    QScrollArea *m_variables = nullptr;
    QWidget *m_variableRows = nullptr;
    QVBoxLayout *m_variableLayout = nullptr;
    int m_variablesShown = 0;
    QLabel *m_placeholder = nullptr;
    QWidget *m_variablePaging = nullptr;
    OvButton *m_previousVariables = nullptr;
    OvButton *m_nextVariables = nullptr;

    QLabel *m_prompt = nullptr;
    QLineEdit *m_command = nullptr;
    OvButton *m_send = nullptr;
    QPlainTextEdit *m_response = nullptr;
    QWidget *m_responseBox = nullptr;
};

} // namespace orvane
