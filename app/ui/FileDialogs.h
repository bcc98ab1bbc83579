#pragma once

#include "services/web/files/UploadTypes.h"

#include <QString>

#include <QCoroTask>

#include <optional>

class QWidget;

// The system's file dialogs, opened over a screen without stopping the window: the caller waits as
// a coroutine step. Both answer a path, or nothing when the user cancels or the screen goes.
// One file dialog is open at a time in the whole app: a second asked for meanwhile (a download's
// save while an upload's picker is open) waits for its turn and opens once the first has closed,
// unless its screen went while it waited.
namespace filedialogs {

// Where to save a file, suggesting name in the user's downloads folder. An existing file is only
// replaced once the user confirmed it.
QCoro::Task<std::optional<QString>> saveFile(QWidget *parent, QString suggestedName);

// One existing file to open, shown through the given filter (none: any file).
QCoro::Task<std::optional<QString>> openFile(QWidget *parent, QList<uploadtypes::FilterGroup> filter);

// A file dialog of ours is open now.
bool isOpen();

// The turn, held for a file dialog opened elsewhere (the web engine's own chooser) while this lives,
// when no dialog of ours is open: dialogs of ours asked for meanwhile wait for it to end.
class OutsideTurn {
public:
    OutsideTurn();
    ~OutsideTurn();
    OutsideTurn(const OutsideTurn &) = delete;
    OutsideTurn &operator=(const OutsideTurn &) = delete;

    // False: one of ours is open, and the other dialog must not open.
    bool held() const { return m_held; }

private:
    bool m_held;
};

// The dialog's name filter texts for a filter: "Supported files (*.gguf *.safetensors)".
QStringList nameFilters(const QList<uploadtypes::FilterGroup> &filter);

} // namespace filedialogs
