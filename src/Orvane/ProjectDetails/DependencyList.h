#pragma once
#include "OrvanePresentation/ProjectDetails/ProjectPaneValues.h"

#include <QtCore/QHash>
#include <QtCore/QMap>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QFontMetrics>
#include <QtWidgets/QWidget>

#include <array>
#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QScrollArea;

namespace orvane {

// The dependency list of the project pane on its canvas plate: headings, dividers and one row per
// dependency with its resolved version and update cell. Only the lines in and near the scroll area's
// view are widgets. Every line's height is worked out from the fonts: those in view at once, the rest a
// share at a time in later turns of the event loop (guessed meanwhile), so a list of 10,000 opens as
// fast as one of ten. The version and update cells line up as columns over the whole list.
class DependencyList final : public QWidget {
    Q_OBJECT
public:
    // A dependency's caption and help, asked for when the row is measured or made.
    using Text = std::function<QString(const ProjectDependency &)>;
    // An update button: the dependency, and whether it is the new major's.
    using Request = std::function<void(const ProjectDependency &, bool major)>;
    // Rows measured in one later turn of the event loop.
    static constexpr int measuredPerTurn = 400;

    DependencyList(Text caption, Text help, Request request, QWidget *parent = nullptr);
    ~DependencyList() override;

    // The scroll area whose view decides which lines are widgets.
    void setScrollArea(QScrollArea *area);
    // The lines (dependencyLinePlaces) of `dependencies`. While the dependencies and their captions stay,
    // lines keep their widgets and a changed offer makes only its update cell again. `captionsChanged`:
    // the same dependencies now read otherwise.
    // `positions`: dependencyPositions of `dependencies` when the caller has them already, else empty.
    void setLines(const QList<ProjectDependency> &dependencies, QList<DependencyLinePlace> lines, const QMap<QString, DependencyOffer> &offers,
                  bool showsUpdates, bool updating, bool captionsChanged, const QHash<QString, qsizetype> &positions = {});
    // The same lines with the offers of now.
    void setOffers(const QMap<QString, DependencyOffer> &offers, bool showsUpdates, bool updating);
    // Every widget is made again in the colours of now.
    void restyle();

    const QList<DependencyLinePlace> &lines() const { return m_lines; }
    // The lines' keys (dependencyLineKeys), worked out when asked for.
    QStringList keys() const;
    // The line's widget while it is made (in or near the view), else none.
    QWidget *lineWidget(const QString &key) const;
    int madeCount() const { return int(m_made.size()); }
    // Every row's height is known, none guessed.
    bool measured() const { return m_unmeasured == 0; }
    int rowsBuilt() const { return m_rowsBuilt; }
    int updateCellsBuilt() const { return m_updateCellsBuilt; }
    // Where the line sits in the list, made or not.
    QRect lineGeometry(const QString &key) const;
    // The width at which the rows show their names `names` wide beside their version and update columns.
    int widthFor(int names) const;
    int versionColumn() const { return m_versionWidth; }
    int updateColumn() const { return m_updateWidth; }

    // The caption as drawn at `width` in at most `limit` lines, the last cut with an ellipsis when the
    // caption needs more.
    static QStringList captionLines(const QString &caption, int width, int limit = 2);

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
        QLabel *caption = nullptr;
        QString captionText;
        QWidget *version = nullptr;
        QWidget *update = nullptr;
        QList<QWidget *> buttons;
        DependencyLinePlace line;
        qsizetype at = -1; // its line now
        std::optional<DependencyOffer> offer;
    };
    // The fonts' measures, taken once: 10,000 lines are measured with them.
    struct Metrics {
        Metrics();
        QFontMetrics caption, mono, name;
        int rowBase = 0; // a row without caption
        int captionLine = 0;
        int heading = 0;
        // The monospaced font's advances, asked for once per character (0 not yet).
        std::array<qreal, 128> asciiAdvances{};
        QHash<char16_t, qreal> otherAdvances;
        // Versions and revisions as drawn, by text: many dependencies share one.
        QHash<QString, int> versionWidths;
        // The update cells' pieces (buttons and status), by kind and label.
        mutable QHash<QString, int> pieceWidths;
        int notResolved = 0;
    };

    QString keyOf(qsizetype line) const;
    void measure(qsizetype dependency);
    // A resolved version's width from its characters' advances, until its row is measured; then the
    // width the whole text takes in its font.
    int estimatedVersionWidth(const ProjectDependency &dependency);
    int versionWidth(const ProjectDependency &dependency);
    int updateCellWidth(const std::optional<DependencyOffer> &offer) const;
    std::optional<DependencyOffer> offerOf(qsizetype dependency) const;
    int captionLimit(qsizetype dependency, int names) const;
    int nameWidth() const;
    int lineHeight(qsizetype line, int names) const;
    void measureColumns();
    void layOutLines();
    void measureLater();
    void measureSome();
    void place();
    void make(qsizetype line);
    void fit(Made &made);
    QWidget *makeUpdateCell(const ProjectDependency &dependency, const std::optional<DependencyOffer> &offer, Made &made);
    void refreshUpdateCell(Made &made);
    const QHash<QString, qsizetype> &positions();

    Text m_caption;
    Text m_help;
    Request m_request;
    Metrics m_metrics;
    QPointer<QScrollArea> m_area;
    QList<ProjectDependency> m_dependencies;
    // By dependency: the caption's width on one line (0 without one, -1 not measured yet), the resolved
    // version's width (-1 not known yet, estimated until the caption is measured), the update cell's
    // width (-1 until the row is measured), and the offers.
    std::vector<int> m_captionAdvance;
    std::vector<int> m_versionWidths;
    std::vector<int> m_updateWidths;
    QMap<QString, DependencyOffer> m_offers; // by dependency id, as the model has them
    std::optional<QHash<QString, qsizetype>> m_positions; // dependency id → index, made when asked for
    QList<DependencyLinePlace> m_lines;
    std::vector<qsizetype> m_rowLine; // by dependency: its row's line, or -1
    std::vector<int> m_tops; // each line's top, and the total height last
    QHash<QString, Made> m_made; // by key
    qsizetype m_unmeasured = 0; // rows of the lines whose height is guessed
    qsizetype m_measureFrom = 0; // the first line that may still be guessed
    QTimer m_measuring;
    bool m_showsUpdates = false;
    bool m_updating = false;
    int m_versionWidth = 0;
    int m_updateWidth = 0;
    int m_laidOutWidth = -1;
    bool m_placeLater = false; // a placing waits for the next turn of the event loop
    bool m_placingLater = false;
    int m_rowsBuilt = 0;
    int m_updateCellsBuilt = 0;
};

} // namespace orvane
