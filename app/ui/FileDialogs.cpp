#include "FileDialogs.h"

#include "services/ObservableFlag.h"

#include <QDir>
#include <QFileDialog>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

#include <QCoroSignal>

namespace filedialogs {

namespace {

// Set while one of our file dialogs exists; process-wide, as the dialogs are the user's, not a
// screen's.
ObservableFlag &dialogOpen()
{
    static ObservableFlag *flag = new ObservableFlag(false);
    return *flag;
}

// Waits until no file dialog of ours is open, then holds the turn; false when parent went meanwhile.
QCoro::Task<bool> takeTurn(QPointer<QWidget> parent)
{
    while (dialogOpen().value())
        co_await qCoro(&dialogOpen(), &ObservableFlag::changed);
    if (!parent)
        co_return false;
    dialogOpen().set(true);
    co_return true;
}

QCoro::Task<std::optional<QString>> run(QFileDialog *created)
{
    QPointer dialog(created);
    // The turn ends with the dialog, however it ends (answered, or gone with its screen), on a later
    // turn of the event loop: the next waiter opens its dialog outside this one's destruction.
    QObject::connect(dialog.data(), &QObject::destroyed, &dialogOpen(),
                     [] { QTimer::singleShot(0, &dialogOpen(), [] { dialogOpen().set(false); }); });
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
    const auto result = co_await qCoro(dialog.data(), &QDialog::finished);
    std::optional<QString> chosen;
    if (dialog && result == QDialog::Accepted && !dialog->selectedFiles().isEmpty())
        chosen = dialog->selectedFiles().constFirst();
    if (dialog)
        dialog->deleteLater();
    co_return chosen;
}

} // namespace

bool isOpen()
{
    return dialogOpen().value();
}

OutsideTurn::OutsideTurn()
    : m_held(!dialogOpen().value())
{
    if (m_held)
        dialogOpen().set(true);
}

OutsideTurn::~OutsideTurn()
{
    // Released on a later turn of the event loop: a waiting dialog opens outside the engine's call.
    if (m_held)
        QTimer::singleShot(0, &dialogOpen(), [] { dialogOpen().set(false); });
}

QCoro::Task<std::optional<QString>> saveFile(QWidget *parent, QString suggestedName)
{
    const QPointer<QWidget> owner(parent);
    if (!co_await takeTurn(owner))
        co_return std::nullopt;
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::homePath();
    auto *dialog = new QFileDialog(parent, QStringLiteral("Save file"), folder);
    dialog->setObjectName(QStringLiteral("saveFileDialog"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->selectFile(suggestedName);
    std::optional<QString> chosen = co_await run(dialog);
    co_return chosen;
}

QCoro::Task<std::optional<QString>> openFile(QWidget *parent, QList<uploadtypes::FilterGroup> filter)
{
    const QPointer<QWidget> owner(parent);
    if (!co_await takeTurn(owner))
        co_return std::nullopt;
    auto *dialog = new QFileDialog(parent, QStringLiteral("Choose a file"), QDir::homePath());
    dialog->setObjectName(QStringLiteral("openFileDialog"));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    if (!filter.isEmpty())
        dialog->setNameFilters(nameFilters(filter));
    std::optional<QString> chosen = co_await run(dialog);
    co_return chosen;
}

QStringList nameFilters(const QList<uploadtypes::FilterGroup> &filter)
{
    QStringList filters;
    for (const uploadtypes::FilterGroup &group : filter) {
        QStringList patterns;
        for (const QString &extension : group.extensions)
            patterns << QStringLiteral("*.") + extension;
        filters << QStringLiteral("%1 (%2)").arg(group.label, patterns.join(u' '));
    }
    return filters;
}

} // namespace filedialogs
