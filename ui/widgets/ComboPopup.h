#pragma once

// The list a combo box opens, as wide as its widest entry: some styles open it only as wide as the
// box, which would cut an entry longer than the box (a flash file's name, a log level in a narrow
// tool bar). GUI thread.

class QComboBox;

namespace ComboPopup {

// The list's minimum width becomes that of its widest entry (and of the scroll bar when the list
// scrolls). Call it again when the entries change.
void fitToEntries(QComboBox& combo);

} // namespace ComboPopup
