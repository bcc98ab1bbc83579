#pragma once

class TopBar;

namespace topbar {

// Makes assistive tools see the top bar as a tool bar with a "show menu" action, bound to the menu key,
// that expands the bar and opens its menu as the key does. Safe to call more than once.
void installAccessible();

} // namespace topbar
