#include "VoiceCommands.h"

#include "services/web/bridge/JsLiteral.h"
#include "services/web/bridge/PageOrigin.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QWebEnginePage>
#include <QWebEngineScript>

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
    voiceJs(document, QStringLiteral("window.ovVoiceError(%1)").arg(bridge::jsLiteral(code)));
}

void VoiceCommands::voiceJs(quint64 document, const QString &call)
{
    QWebEnginePage *page = m_page ? m_page() : nullptr;
    if (!page || document != m_document || !bridge::sameOrigin(m_appliance, page->url())) {
        emit answered(false);
        return;
    }
    // The script checks once more where it runs: the view may commit another document before it does.
    const QString origin = bridge::jsLiteral(bridge::originText(m_appliance));
    page->runJavaScript(QStringLiteral("if(location.origin===%1){%2;}").arg(origin, call), QWebEngineScript::MainWorld);
    emit answered(true);
}
