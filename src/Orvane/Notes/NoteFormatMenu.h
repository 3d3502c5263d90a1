#pragma once

class QMenuBar;
class QTextEdit;

namespace orvane {

// The main menu: the menu bar of the window named "main"; none before that window exists.
QMenuBar *mainMenuBar();

// Puts the notes "Format" menu (Bold, Italic, Underline, Increase Indent, Decrease Indent) into the main
// menu, before "View", or, when it is there already, refreshes its items for the focused widget: they act
// on a focused, editable rich-text editor and are disabled otherwise. Without a main menu it does nothing;
// safe to call at any time.
void installNoteFormatMenu();

// The editor the items act on, or none.
QTextEdit *noteFormatTarget();

} // namespace orvane
