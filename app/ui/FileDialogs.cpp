#include "FileDialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QPointer>
#include <QStandardPaths>

#include <QCoroSignal>

namespace filedialogs {

namespace {

QCoro::Task<std::optional<QString>> run(QFileDialog *created)
{
    QPointer dialog(created);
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

QCoro::Task<std::optional<QString>> saveFile(QWidget *parent, QString suggestedName)
{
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
