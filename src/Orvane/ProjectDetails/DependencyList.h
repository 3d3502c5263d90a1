#pragma once
#include "OrvanePresentation/ProjectDetails/ProjectPaneValues.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtGui/QFontMetrics>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QScrollArea;

namespace orvane {

// The dependency list of the project pane on its canvas plate: headings, dividers and one row per
// dependency with its resolved version and update cell. Only the lines in and near the scroll area's
// view are widgets; every line's height is worked out from the fonts, so a list of 10,000 opens and
// scrolls as fast as one of ten. The version and update cells line up as columns over the whole list.
class DependencyList final : public QWidget {
    Q_OBJECT
public:
    struct Entry {
        QString key;        // the line's key, unique in the list
        DependencyLine line;
        QString caption;    // rows: the caption under the name, empty for none
        std::optional<DependencyOffer> offer;
        bool operator==(const Entry &) const = default;
    };
    // The row's help, asked for when the row is made.
    using Help = std::function<QString(const ProjectDependency &)>;
    // An update button: the dependency, and whether it is the new major's.
    using Request = std::function<void(const ProjectDependency &, bool major)>;

    DependencyList(Help help, Request request, QWidget *parent = nullptr);
    ~DependencyList() override;

    // The scroll area whose view decides which lines are widgets.
    void setScrollArea(QScrollArea *area);
    // Lines whose entry stays keep their widgets; a changed offer makes only its update cell again.
    void setEntries(QList<Entry> entries, bool showsUpdates, bool updating);
    // The same lines with the offers of now.
    void setOffers(const QMap<QString, DependencyOffer> &offers, bool showsUpdates, bool updating);
    // Every widget is made again in the colours of now.
    void restyle();

    const QList<Entry> &entries() const { return m_entries; }
    QStringList keys() const;
    // The line's widget while it is made (in or near the view), else none.
    QWidget *lineWidget(const QString &key) const;
    int madeCount() const { return int(m_made.size()); }
    int rowsBuilt() const { return m_rowsBuilt; }
    int updateCellsBuilt() const { return m_updateCellsBuilt; }
    // Where the line sits in the list, made or not.
    QRect lineGeometry(const QString &key) const;
    int versionColumn() const { return m_versionWidth; }
    int updateColumn() const { return m_updateWidth; }

    // The caption as drawn at `width`: one line, or two with the second cut with an ellipsis.
    static QStringList captionLines(const QString &caption, int width);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Made {
        QWidget *widget = nullptr;
        QWidget *nameCell = nullptr;
        QLabel *caption = nullptr;
        QWidget *version = nullptr;
        QWidget *update = nullptr;
        QList<QWidget *> buttons;
        Entry entry;
    };
    struct Measure {
        int captionAdvance = 0; // the caption's width on one line
        int versionWidth = 0;
        int updateWidth = 0;
    };
    // The fonts' measures, taken once: 10,000 lines are measured with them.
    struct Metrics {
        Metrics();
        QFontMetrics caption, mono, name;
        int rowBase = 0;       // a row without caption
        int captionLine = 0;
        int heading = 0;
    };

    Measure measure(const Entry &entry) const;
    int updateCellWidth(const ProjectDependency &dependency, const std::optional<DependencyOffer> &offer) const;
    int nameWidth() const;
    int lineHeight(qsizetype index, int names) const;
    void measureColumns();
    void layOutLines();
    void place();
    void make(qsizetype index);
    void fit(Made &made, qsizetype index);
    QWidget *makeUpdateCell(const ProjectDependency &dependency, const std::optional<DependencyOffer> &offer, Made &made);
    void refreshUpdateCell(Made &made);

    Help m_help;
    Request m_request;
    Metrics m_metrics;
    QPointer<QScrollArea> m_area;
    QList<Entry> m_entries;
    std::vector<Measure> m_measures;
    QHash<QString, qsizetype> m_index;
    std::vector<int> m_tops; // each line's top, and the total height last
    QHash<QString, Made> m_made;
    bool m_showsUpdates = false;
    bool m_updating = false;
    int m_versionWidth = 0;
    int m_updateWidth = 0;
    int m_laidOutWidth = -1;
    int m_rowsBuilt = 0;
    int m_updateCellsBuilt = 0;
};

} // namespace orvane
