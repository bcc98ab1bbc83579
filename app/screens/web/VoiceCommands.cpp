#include "VoiceCommands.h"

#include "ApplianceScript.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QWebEnginePage>

namespace {

// A JSON string literal, safe inside a script.
QString jsString(const QString &text)
{
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

} // namespace

VoiceCommands::VoiceCommands(QUrl appliance, std::function<QWebEnginePage *()> page,
                             std::unique_ptr<platform::AudioRecorder> recorder, QObject *parent)
    : QObject(parent)
    , m_appliance(std::move(appliance))
    , m_page(std::move(page))
    , m_voice(std::make_unique<OvVoiceRecorder>(std::move(recorder), QDir::tempPath()))
{
}

VoiceCommands::~VoiceCommands()
{
    m_voice->cancel();
    m_voice->dispose();
}

void VoiceCommands::onVoiceCommand(const std::optional<QString> &text)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.value_or(QString()).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return;
    const QJsonValue cmd = document.object().value(QStringLiteral("cmd"));
    if (cmd == QLatin1String("record_start"))
        recordStart();
    else if (cmd == QLatin1String("record_stop"))
        recordStop();
    else if (cmd == QLatin1String("stt_start") || cmd == QLatin1String("speak"))
        voiceError(m_document, QString::fromLatin1(OvVoiceRecorder::kOther));
}

void VoiceCommands::onDocumentStarting()
{
    ++m_document;
    if (m_voice->isRecording())
        m_voice->cancel();
}

QCoro::Task<> VoiceCommands::recordStart()
{
    QPointer self(this);
    const quint64 document = m_document;
    const std::optional<QString> failure = co_await m_voice->start();
    if (!self)
        co_return;
    if (document != m_document) {
        // The page moved on while the take was starting: nobody is left to stop it.
        if (m_voice->isRecording())
            co_await m_voice->cancel();
        co_return;
    }
    if (failure)
        voiceError(document, *failure);
}

QCoro::Task<> VoiceCommands::recordStop()
{
    QPointer self(this);
    const quint64 document = m_document;
    const std::optional<QString> take = co_await m_voice->stopBase64();
    if (!self)
        co_return;
    if (!take)
        voiceError(document, QString::fromLatin1(OvVoiceRecorder::kOther));
    else
        voiceJs(document, QStringLiteral("window.ovVoiceRecording(\"%1\")").arg(*take));
}

void VoiceCommands::voiceError(quint64 document, const QString &code)
{
    voiceJs(document, QStringLiteral("window.ovVoiceError(%1)").arg(jsString(code)));
}

void VoiceCommands::voiceJs(quint64 document, const QString &call)
{
    QWebEnginePage *page = m_page ? m_page() : nullptr;
    if (!page || document != m_document) {
        emit answered(false);
        return;
    }
    const QPointer<VoiceCommands> self(this);
    appliancescript::startOnAppliance(page, m_appliance, call, [self](const bridge::GuardedRun &run) {
        if (self)
            emit self->answered(run.ran);
    });
}
