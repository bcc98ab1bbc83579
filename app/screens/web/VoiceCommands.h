#pragma once

#include "services/OvVoiceRecorder.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QWebEnginePage;

// The page's voice commands (channel "OVVoice"): record_start and record_stop drive the screen's
// recorder; stt_start and speak are not offered on this host. Answers go back as calls of the page's
// window.ovVoiceRecording / window.ovVoiceError, and only to the document that asked, while it is on
// the appliance's origin: a take never reaches another site.
class VoiceCommands : public QObject {
    Q_OBJECT
public:
    // page: the view's page now (it may not exist yet). recorder: null where no backend is registered.
    VoiceCommands(QUrl appliance, std::function<QWebEnginePage *()> page,
                  std::unique_ptr<platform::AudioRecorder> recorder, QObject *parent = nullptr);
    // Tear-down: a running take is cancelled, then the recorder released.
    ~VoiceCommands() override;

    // One command as the page posted it (the "data" text). Anything but a JSON object with a known
    // "cmd" is ignored.
    void onVoiceCommand(const std::optional<QString> &text);
    // The page starts loading another document: a running take is cancelled, and answers still on
    // their way are dropped.
    void onDocumentStarting();

    const OvVoiceRecorder &recorder() const { return *m_voice; }

signals:
    // A command's answer was run in the page (delivered), or dropped because the page had moved on.
    void answered(bool delivered);

private:
    QCoro::Task<> recordStart();
    QCoro::Task<> recordStop();
    // Runs a callback script in the page's own world, if the document that asked is still shown and on
    // the appliance's origin; a failure in the page (no such function) is ignored.
    void voiceJs(quint64 document, const QString &call);
    void voiceError(quint64 document, const QString &code);

    const QUrl m_appliance;
    const std::function<QWebEnginePage *()> m_page;
    std::unique_ptr<OvVoiceRecorder> m_voice;
    // Counts the documents the page has started; an answer goes only to the one that asked.
    quint64 m_document = 0;
};
