#pragma once

class QSplitter;

namespace orvane {

// Keeps a side-by-side splitter at least as tall as the tallest minimum of its columns, as they change.
// The splitter itself does not pass a column's new minimum on to the layout it sits in, so a pane whose
// column grows (a row shown, a label filled) would be squeezed instead of asking for room.
void keepColumnsMinimum(QSplitter *splitter);

} // namespace orvane
