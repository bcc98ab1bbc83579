#pragma once

#include <QString>

class QMimeData;
class QWebEngineView;

// Gives the page a file the user picked as the engine's own file object, backed by the file on disk,
// so its bytes never pass through scripts or the client's memory: the app drops the file on the view
// itself, and the hook script, armed for that one file, takes the drop before the page's own
// handlers. A drag carrying the marker format is the app's own and passes the app's drop handling.
namespace filehandover {

inline constexpr char kMarkerFormat[] = "application/x-orvane-file-hand-over";

// The drag carries the marker.
bool isHandOver(const QMimeData *data);

// Drags path over the middle of the view and drops it there; false when the engine refused it. Must
// not be called from inside a script's result: the engine waits for the page's answer to the drag.
bool dropOnView(QWebEngineView *view, const QString &path);

} // namespace filehandover
