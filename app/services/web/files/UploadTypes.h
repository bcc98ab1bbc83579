#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// What kinds of file a page's file input takes, and the media type a picked file is handed over with.
namespace uploadtypes {

// One entry of the file picker's filter: a label and the extensions it lets through (no dots).
struct FilterGroup {
    QString label;
    QStringList extensions;

    bool operator==(const FilterGroup &) const = default;
};

// The picker's filter for an input's accept list (".gguf", "image/*", "audio/mpeg", …): one group
// "Supported files" with the extensions in the order they were first named, or no group at all (any
// file) when the list names nothing this table knows.
QList<FilterGroup> typeGroupsFor(const QString &accept);

// The media type of a file to put into an input, from its name's extension; application/octet-stream
// for anything else.
QString mimeFor(const QString &name);

} // namespace uploadtypes
