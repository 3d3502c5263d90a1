#pragma once
// The pieces every settings section is made of: cards, texts in the section fonts and colours, switches.
#include <QtCore/QString>

#include <functional>

class QCheckBox;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class QWidget;

namespace orvane {

class OvSurface;

enum class SettingsTextKind {
    heading,  // 13 semibold
    body,     // 13 regular, secondary
    primary,  // 13 regular
    emphasis, // 13 medium
    small,    // 12 regular, secondary
    path,     // 12 monospaced, secondary, selectable
};

// The column of a section: no margins, 16 between its parts.
QVBoxLayout *settingsColumn(QWidget *section);
// A card with 16 of padding and `spacing` between its items.
OvSurface *settingsCard(QWidget *parent, int spacing = 12);
// Plain text (never markup), wrapped, in the kind's font and colour, following the appearance.
QLabel *settingsText(const QString &text, SettingsTextKind kind, QWidget *parent);
// The same look given to a label of another kind.
QLabel *styleSettingsText(QLabel *label, const QString &text, SettingsTextKind kind);
// A switch with its label in the emphasis font; `toggled` gets the value the user set, after which the
// switch shows `value()` again, so a refused or ignored change never sticks.
QCheckBox *settingsSwitch(const QString &label, std::function<bool()> value, std::function<void(bool)> toggled, QWidget *parent);
// A row of quiet link buttons whose titles line up with the text above them: the row starts one side
// padding to the leading side, so only a hovered plate reaches into the card's padding.
QHBoxLayout *settingsLinkRow(const QList<QWidget *> &links, int spacing = 16);
// A 1 high rule in the border colour at 60 %.
QWidget *settingsRule(QWidget *parent);

} // namespace orvane
