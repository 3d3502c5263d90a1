#pragma once

class QMenu;
class QMenuBar;
class QTextEdit;

namespace orvane {

class NoteTextView;

// The main menu: the menu bar of the window named "main"; none before that window exists.
QMenuBar *mainMenuBar();

// Puts the notes "Format" menu (Bold, Italic, Underline, Increase Indent, Decrease Indent) into the main
// menu once, before "View" (else before the last menu, never first), and on every later call refreshes
// it for the focused widget: an item carries its shortcut only while a focused note view accepts its
// command, so Ctrl+B, Ctrl+I, Ctrl+U, Ctrl+] and Ctrl+[ reach other widgets otherwise. Without a main menu
// it does nothing; safe to call at any time.
void installNoteFormatMenu();
// Sets or clears the items' shortcuts and enabled states for the focused widget.
void refreshNoteFormatMenu(QMenu *menu);

// The editor the items act on, or none: a focused note view, or another focused, editable rich editor.
QTextEdit *noteFormatTarget();
// The focused note view, or none.
NoteTextView *focusedNoteTextView();

} // namespace orvane
