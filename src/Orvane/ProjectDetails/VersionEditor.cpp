/*
 * Builds a popup for editing one target's version and build, with a check box that offers to give
 * its peers the same values. Both fields feed a refresh on each text change, which shows or hides
 * the fault line and decides whether Save is enabled. Saving checks the values again, closes the
 * popup and then hands the values and the check box's state to the callback given at construction.
 * Every hide of the popup emits dismissed, so on a save that signal comes before the callback
 * runs.
 */
#include "Orvane/ProjectDetails/VersionEditor.h"

#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvDrawing.h"
#include "Orvane/Components/OvFieldChrome.h"
#include "Orvane/Components/OvTheme.h"
#include "Orvane/Components/PlainToolTip.h"
#include "OrvanePresentation/ProjectDetails/ProjectPaneValues.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QScreen>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>

namespace orvane {

namespace {

// Works on a copy of the widget's palette, so the other colour roles stay as they are. QLabel
// draws plain text with WindowText.
void editorTone(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

// The name is read out by assistive tools and, in lower case, ends the object name: "Build" gives
// "version-editor-build".
QLineEdit *editorField(const QString &text, const QString &placeholder, const QString &name, QWidget *parent)
{
    auto *field = new QLineEdit(text, parent);
    field->setPlaceholderText(placeholder);
    field->setAccessibleName(name);
    field->setObjectName(QStringLiteral("version-editor-") + name.toLower());
    field->setFont(OvTheme::monoMediumFont());
    return field;
}

// The check box's text: wraps, and a click on it toggles the box as a click on the box's own text does.
class EditorCheckText final : public QLabel {
public:
    // Keeps a plain pointer to the box without owning it; both are children of the editor.
    EditorCheckText(const QString &text, QCheckBox *box, QWidget *parent) : QLabel(text, parent), m_box(box)
    {
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
        setFont(OvTheme::captionFont());
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The release must land inside the label, so pressing on the text and dragging off it
        // before letting go leaves the box unchanged.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_box->isEnabled()) m_box->toggle();
        QLabel::mouseReleaseEvent(event);
    }

private:
    QCheckBox *m_box;
};

} // namespace

// Both parameters are moved into members here, so the body must read m_target and m_peers.
// Qt::Popup makes a click outside close the editor.
VersionEditor::VersionEditor(TargetDetails target, QList<TargetDetails> peers, Save save, QWidget *parent)
    : QWidget(parent, Qt::Popup), m_target(std::move(target)), m_peers(std::move(peers)), m_save(std::move(save))
{
    setObjectName(QStringLiteral("version-editor"));
    // Without this the corners outside the rounded plate drawn in paintEvent would be filled.
    setAttribute(Qt::WA_TranslucentBackground);
    // With the width fixed, adjustSize changes just the height, and popUpAbove can centre on
    // editorWidth.
    setFixedWidth(editorWidth);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    m_title = new QLabel(m_target.name, this);
    // Plain text keeps a target name that contains markup from being rendered as rich text.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(OvTheme::headlineFont());
    column->addWidget(m_title);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);
    m_versionLabel = new QLabel(QStringLiteral("Version"), this);
    m_buildLabel = new QLabel(QStringLiteral("Build"), this);
    // A target without a version or build starts with an empty field, which shows the placeholder.
    m_version = editorField(m_target.marketingVersion.value_or(QString()), QStringLiteral("1.0"), QStringLiteral("Version"), this);
    m_build = editorField(m_target.buildNumber.value_or(QString()), QStringLiteral("1"), QStringLiteral("Build"), this);
    int row = 0;
    for (auto [label, field] : {std::pair{m_versionLabel, m_version}, std::pair{m_buildLabel, m_build}}) {
        label->setFont(OvTheme::captionFont());
        grid->addWidget(label, row, 0);
        grid->addWidget(new OvFieldChrome(field, this), row, 1);
        // Connected after the field has its text: refresh uses the fault label and Save button,
        // which don't exist yet at this point.
        connect(field, &QLineEdit::textChanged, this, &VersionEditor::refresh);
        connect(field, &QLineEdit::returnPressed, this, &VersionEditor::commit);
        ++row;
    }
    column->addLayout(grid);

    // Without peers no check box is made, so commit and restyle test these pointers before using
    // them.
    if (!m_peers.isEmpty()) {
        // A check box draws its text on one line; the sentence wraps in a label beside it instead.
        const QString sentence = versionPeersLabel(m_peers);
        auto *row = new QHBoxLayout;
        row->setSpacing(6);
        m_together = new QCheckBox(this);
        m_together->setObjectName(QStringLiteral("version-editor-together"));
        m_together->setAccessibleName(sentence);
        m_together->setChecked(true);
        m_togetherText = new EditorCheckText(sentence, m_together, this);
        m_togetherText->setObjectName(QStringLiteral("version-editor-together-text"));
        QStringList names;
        for (const TargetDetails &peer : m_peers) names.push_back(peer.name);
        setPlainToolTip(m_together, names.join(QStringLiteral(", ")));
        setPlainToolTip(m_togetherText, names.join(QStringLiteral(", ")));
        // Top alignment keeps the box beside the first line when the sentence wraps.
        row->addWidget(m_together, 0, Qt::AlignTop);
        row->addWidget(m_togetherText, 1);
        column->addLayout(row);
    }

    m_fault = new QLabel(versionFault, this);
    m_fault->setObjectName(QStringLiteral("version-editor-fault"));
    m_fault->setFont(OvTheme::captionFont());
    m_fault->setWordWrap(true);
    column->addWidget(m_fault);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    m_cancelButton = new OvButton(QStringLiteral("Cancel"), OvActionRole::quiet, false, this);
    m_cancelButton->setObjectName(QStringLiteral("version-editor-cancel"));
    connect(m_cancelButton, &QAbstractButton::clicked, this, &QWidget::close);
    m_saveButton = new OvButton(QStringLiteral("Save"), OvActionRole::secondary, false, this);
    m_saveButton->setObjectName(QStringLiteral("version-editor-save"));
    connect(m_saveButton, &QAbstractButton::clicked, this, &VersionEditor::commit);
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_saveButton);
    column->addLayout(buttons);

    // Colouring and refreshing come last because they touch the labels and buttons made above. The
    // first refresh also sets the fault line and Save for the starting values.
    restyle();
    followAppearance(this, [this] { restyle(); });
    refresh();
}

// Compares the fields with the target as it was when the editor opened. An empty map means there
// is nothing to save.
QMap<QString, QString> VersionEditor::changes() const { return versionChanges(m_target, m_version->text(), m_build->text()); }

bool VersionEditor::isValid() const { return versionTextValid(m_version->text()) && versionTextValid(m_build->text()); }

void VersionEditor::commit()
{
    // A Return the field did not take reaches the editor too: it saves once.
    if (!isVisible() || !isValid()) return;
    const QMap<QString, QString> values = changes();
    if (values.isEmpty()) return;
    const bool together = m_together && m_together->isChecked() && !m_peers.isEmpty();
    // The save may replace the pane's widgets; the editor closes first.
    const Save save = m_save;
    // Closing hides the editor, which makes a second commit return at the visibility test. From
    // here on just local copies are used, so the save still works if the editor is destroyed
    // meanwhile.
    close();
    if (save) save(values, together);
}

void VersionEditor::popUpAbove(QWidget *anchor)
{
    // The height must be settled first, since the position above the anchor is worked out from it.
    adjustSize();
    const QPoint top = anchor->mapToGlobal(QPoint(anchor->width() / 2 - editorWidth / 2, 0));
    // Leaves a gap of 4: an anchor top at 500 and an editor 200 high give y = 296.
    QPoint at(top.x(), top.y() - height() - 4);
    if (const QScreen *screen = anchor->screen()) {
        const QRect area = screen->availableGeometry();
        // Too little room above puts the editor below the anchor instead. With the screen area
        // starting at 0, an anchor top at 100 and the same editor give -104, so a 24 high anchor
        // moves it to 128.
        if (at.y() < area.top()) at.setY(anchor->mapToGlobal(QPoint(0, anchor->height() + 4)).y());
        // The inner max keeps the upper bound from falling below the lower one on a screen
        // narrower than the editor, which std::clamp does not allow.
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - editorWidth)));
    }
    move(at);
    show();
    m_version->setFocus(Qt::PopupFocusReason);
}

void VersionEditor::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        commit();
        return;
    }
    QWidget::keyPressEvent(event);
}

void VersionEditor::hideEvent(QHideEvent *event)
{
    // Cancel, Escape, a save and a click outside all end here, so a listener needs just this one
    // signal.
    QWidget::hideEvent(event);
    Q_EMIT dismissed();
}

void VersionEditor::paintEvent(QPaintEvent *)
{
    const OvTheme theme = OvTheme::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath plate;
    // The half pixel inset centres the 1 px border on whole pixels, so it stays sharp and inside
    // the widget.
    plate.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    painter.fillPath(plate, theme.raised());
    painter.setPen(QPen(theme.border(), 1));
    painter.drawPath(plate);
}

void VersionEditor::refresh()
{
    const bool valid = isValid();
    m_fault->setVisible(!valid);
    // Save needs valid text that also differs from the target, the same two conditions commit
    // checks.
    m_saveButton->setEnabled(valid && !changes().isEmpty());
    // Showing or hiding the fault line changes the height needed. The top left corner stays put,
    // so an open editor grows downward.
    adjustSize();
}

// Label colours are stored in palettes and must be set again when the appearance changes. The
// plate reads the theme while painting, so it just needs the repaint.
void VersionEditor::restyle()
{
    const OvTheme theme = OvTheme::current();
    editorTone(m_title, theme.text());
    editorTone(m_versionLabel, theme.secondary());
    editorTone(m_buildLabel, theme.secondary());
    editorTone(m_fault, theme.fault());
    if (m_togetherText) editorTone(m_togetherText, theme.text());
    update();
}

} // namespace orvane
