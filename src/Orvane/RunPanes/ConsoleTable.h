#pragma once
#include <QtCore/QTimeZone>
#include "OrvaneHarnessCore/Console/ConsoleRecord.h"
#include "OrvanePresentation/AppModel/DesignPalette.h"

#include <QtCore/QAbstractTableModel>
#include <QtCore/QSet>
#include <QtGui/QFont>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QTableView>

#include <functional>
#include <optional>

class QAction;

namespace orvane {

// What the console pane hands its table at every render. The table knows nothing of the model.
struct ConsoleTableInputs {
    QList<ConsoleRecord> records;
    QSet<qint64> selectedIDs;
    double fontSize = 12;
    bool wrap = false;
    bool follow = false;
    bool dark = false;
    std::function<void(const QSet<qint64> &)> select; // the user's selection
    std::function<void()> stopFollowing;              // the user scrolled away from the end
    std::function<void()> copy;                       // the table's copy command
};

// One page of console records (at most one page of the model: 250 records, 4 MiB of text) with each
// row's shortened display text, made once per reload.
class ConsoleTableModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { timeColumn, streamColumn, textColumn, columnTotal };
    static constexpr int previewLimit = 4096;
    static constexpr int minimumRowHeight = 22;
    static constexpr int tallestRow = 160;

    explicit ConsoleTableModel(QObject *parent = nullptr);

    // Takes the page. The rows are reset only when the identifiers, the text size, wrapping or the
    // colour scheme differ from the last reload (the first call always resets); answers whether they were.
    bool reload(const QList<ConsoleRecord> &records, double fontSize, bool wrap, bool dark);

    const QList<ConsoleRecord> &records() const { return m_records; }
    const QList<qint64> &ids() const { return m_ids; }
    const QStringList &previews() const { return m_previews; }
    double fontSize() const { return m_fontSize; }
    bool wrap() const { return m_wrap; }
    bool dark() const { return m_dark.value_or(false); }
    const DesignPalette &palette() const { return dark() ? DesignPalette::dark : DesignPalette::light; }
    const QFont &font() const { return m_font; }
    // The text drawn in a cell: "[Preview] " for a shortened record, "↪ " for a continued one, then the preview.
    QString cellText(int row, int column) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // The Received column: the time of day of the receipt time on the clock of `zone`, with seconds
    // (and its fraction when it has one); a time that does not read as a record time shows the part
    // after its last "T" (the whole value without one).
    static QString receivedTime(const QString &receivedAt, const QTimeZone &zone);
    // The record has more Unicode scalars than a preview keeps.
    static bool shortened(const QString &text);
    static QString outputText(const ConsoleRecord &record, const QString &preview);
    // "Launch <run>\n<received> • <stream> • sequence <n>", and the match note when a search prefix exists.
    static QString toolTip(const ConsoleRecord &record);
    static QString columnTitle(int column);
    // The monospaced cell font at a text size.
    static QFont cellFont(double fontSize);
    // A row's height: the text size plus 8, at least 22, without wrapping; with wrapping the preview
    // measured at the Output column's width (minus 12, at least 160; 638 without a column) plus 8,
    // never above 160.
    static int rowHeight(double fontSize, bool wrap, const QString *preview, std::optional<int> outputColumnWidth);

private:
    QList<ConsoleRecord> m_records;
    QList<qint64> m_ids;
    QStringList m_previews;
    QList<bool> m_shortened;
    double m_fontSize = 0;
    bool m_wrap = false;
    std::optional<bool> m_dark;
    QFont m_font;
};

// Draws the cells: monospaced text in the palette's colours, the tinted selection with its accent bar,
// and the faint horizontal rule between rows. Tooltips show as plain text.
class ConsoleCellDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit ConsoleCellDelegate(ConsoleTableModel *model, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option, const QModelIndex &index) override;

    static constexpr int wrappedLines = 6;

private:
    ConsoleTableModel *m_model;
};

// The column titles on the palette's surface, in the 12-point medium system font and the secondary colour.
class ConsoleHeaderView final : public QHeaderView {
    Q_OBJECT
public:
    explicit ConsoleHeaderView(QWidget *parent = nullptr);

    const DesignPalette &designPalette() const { return m_palette; }
    void setDesignPalette(const DesignPalette &palette);
    QSize sizeHint() const override;

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;
    void paintEvent(QPaintEvent *event) override;

private:
    DesignPalette m_palette = DesignPalette::dark;
};

// The record grid of the console pane: Received, Stream and Output columns over one page, the model's
// selection kept in step without echo, the last row kept in view while following, and a copy command
// that only runs the pane's copy action.
class ConsoleTable final : public QTableView {
    Q_OBJECT
public:
    static constexpr int followSlack = 30; // how far above the end the view may be while following

    explicit ConsoleTable(QWidget *parent = nullptr);

    // One render of the pane. Answers whether the rows were reloaded.
    bool apply(const ConsoleTableInputs &inputs);

    ConsoleTableModel *tableModel() const { return m_model; }
    ConsoleHeaderView *header() const { return m_header; }
    QAction *copyAction() const { return m_copy; }
    const ConsoleTableInputs &inputs() const { return m_inputs; }
    // The rows selected in the table, ascending.
    QList<int> selectedRowNumbers() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void selectRows(const QList<int> &rows);
    void selectionFromTable();
    void scrollCheck();
    void columnResized(int column);
    void fitOutputColumn();
    void measureRows();
    void applyPalette(bool dark);

    ConsoleTableModel *m_model;
    ConsoleHeaderView *m_header;
    QAction *m_copy;
    ConsoleTableInputs m_inputs;
    std::optional<bool> m_headerDark; // the scheme the header was last drawn for
    bool m_applying = false;
    bool m_fitting = false;
};

} // namespace orvane
