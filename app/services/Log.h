#pragma once

#include <QString>

// The app's diagnostics: plain lines on standard output, no levels and no file. The runner attaches
// standard output to a console where there is one, so a user or a developer can read them.
namespace applog {

// Writes one line. Control characters (line breaks and terminal escapes included) are shown as
// "\xNN": a name from the network can neither forge a line of its own nor drive the terminal.
void line(const QString &text);

// The text as line() writes it, without the line break.
QString printable(const QString &text);

} // namespace applog
