#pragma once

#include <QString>

// The text of a resource built into the program (a page script). A missing one is a fault of the
// build, never of the user: it throws std::logic_error naming the path and logs one line, so the
// caller fails at once instead of running an empty script that never answers. The caller makes sure
// its resource file is initialised (Q_INIT_RESOURCE) first.
QString resourceText(const QString &path);
