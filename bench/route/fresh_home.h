#pragma once

#include <QString>

// The set-up the web shell benchmarks share: one client process with the program's graphics attribute
// and a fresh web profile, preferences and cache under home for every run.
namespace freshhome {

// Before the QApplication is made: the web view shares the window's graphics context, as in the
// program, and XDG_DATA_HOME, XDG_CACHE_HOME and XDG_CONFIG_HOME point into home.
void prepare(const QString &home);

// After it: the program's names, so the web profile and preferences land where the program's would.
void nameApplication();

} // namespace freshhome
