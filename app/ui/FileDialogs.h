#pragma once

#include "services/web/files/UploadTypes.h"

#include <QString>

#include <QCoroTask>

#include <optional>

class QWidget;

// The system's file dialogs, opened over a screen without stopping the window: the caller waits as
// a coroutine step. Both answer a path, or nothing when the user cancels or the screen goes.
namespace filedialogs {

// Where to save a file, suggesting name in the user's downloads folder. An existing file is only
// replaced once the user confirmed it.
QCoro::Task<std::optional<QString>> saveFile(QWidget *parent, QString suggestedName);

// One existing file to open, shown through the given filter (none: any file).
QCoro::Task<std::optional<QString>> openFile(QWidget *parent, QList<uploadtypes::FilterGroup> filter);

// The dialog's name filter texts for a filter: "Supported files (*.gguf *.safetensors)".
QStringList nameFilters(const QList<uploadtypes::FilterGroup> &filter);

} // namespace filedialogs
