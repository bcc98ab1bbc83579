#pragma once

#include "DroppedFiles.h"

#include <QList>
#include <QPoint>
#include <QString>
#include <QUrl>

// The scripts that tell the hosted page about files dragged over it and dropped on it. Each runs in
// the page's own world, does nothing unless the document is on the appliance's origin (the view may
// have moved on since the app looked), calls the page's function only when the page defines it,
// and swallows any error. Coordinates are whole CSS pixels in the page's viewport.
namespace pageinput {

// window.ovNativeDragOver(x, y)
QString dragOverScript(QPoint at, const QUrl &appliance);
// window.ovNativeDragEnd()
QString dragEndScript(const QUrl &appliance);
// window.ovNativeDrop(x, y, [{name, type, b64}, …]): the list as compact JSON, so every name is a
// JSON string whatever it holds. Returns true in the page when the document was the appliance's.
// Takes the files by value: their base64 is let go as the list is built.
QString dropScript(QPoint at, QList<DroppedFile> files, const QUrl &appliance);

} // namespace pageinput
