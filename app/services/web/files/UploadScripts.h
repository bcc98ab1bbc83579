#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QUrl>

// The scripts that hand a picked file into the page, each run in the page's own world. Each first
// checks that it runs in a document on the appliance's origin and evaluates to true only when it did
// its work there: anything else (another site, a page that moved on, a script error) counts as a
// failure. Every value goes in as a JavaScript literal.
namespace uploadscripts {

// Put-back path: empties the text the file is assembled in, appends one piece of its base64 text,
// then puts the file into the input the page clicked and fires "input" and "change" on it.
QString clearBuffer(const QUrl &appliance);
QString appendToBuffer(const QUrl &appliance, const QString &base64Piece);
QString injectFile(const QUrl &appliance, const QString &name, const QString &mediaType);

// Staged path: tells the page an upload starts and empties its staging lists; stages one chunk;
// merges the staged chunks into one blob; reports staging progress (0 to 40).
QString startStaging(const QUrl &appliance, const QString &uploadUrl, const QString &name);
QString stageChunk(const QUrl &appliance, const QByteArray &chunk);
// Staged path, file handed over whole: lays a cover over the page and arms the page to take a drop of
// the file with this name and size as the file to send (false when the cover is not what the middle of
// the page shows); then removes the cover and says whether the file arrived.
QString armHandOver(const QUrl &appliance, const QString &ownName, qint64 size);
QString takeHandOver(const QUrl &appliance);
QString mergeChunks(const QUrl &appliance);
QString reportProgress(const QUrl &appliance, const QString &uploadUrl, int percent);
// The last step: the file handed over, or else one blob of everything staged, posted as a multipart form to uploadUrl
// (resolved against the document) with fields in key order and the file under fileField; progress 40 to 100; the result
// posted back as an "OVUploadResult" message.
QString sendStaged(const QUrl &appliance, const QMap<QString, QString> &fields, const QString &fileField,
                   const QString &name, const QString &uploadUrl);

} // namespace uploadscripts
