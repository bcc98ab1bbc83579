#pragma once

namespace popupaccessibility {

// Lets assistive tools reach the popup windows that are shown (a menu, a list) by walking the tree
// from the application, as they reach its other windows. Qt lists every top-level window under the
// application except popups, while a popup names the application as its parent: an open menu was on
// the accessibility bus only through its entries' focus events, and a screen reader walking the tree
// never found it. Safe to call more than once, before or after the application's first use.
void install();

} // namespace popupaccessibility
