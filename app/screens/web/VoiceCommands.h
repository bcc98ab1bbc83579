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
class QWidget;
class TopBar;

// The page's voice commands (channel "OVVoice"): record_start and record_stop drive the screen's
// recorder; stt_start and speak are not offered on this host. Answers go back as calls of the page's
// window.ovVoiceRecording / window.ovVoiceError, and only to the document that asked, while it is on
// the appliance's origin: a take never reaches another site.
//
// The microphone is the user's to grant: the first record_start of an appliance asks "Allow {name} to
// use your microphone?", and the answer is kept per appliance origin until the menu forgets it. No take
// runs while the app lock's cover is up: one running when it goes up is dropped, and a start under it
// is refused. While a take records, the top bar's indicator shows it; its Stop drops the take.
class VoiceCommands : public QObject {
    Q_OBJECT
public:
    // page: the view's page now (it may not exist yet). recorder: null where no backend is registered.
    // screen: where the question is asked. applianceName: what the question calls the appliance.
    VoiceCommands(QUrl appliance, QString applianceName, std::function<QWebEnginePage *()> page,
                  std::unique_ptr<platform::AudioRecorder> recorder, QWidget *screen, QObject *parent = nullptr);
    // Tear-down: a running take is cancelled, then the recorder released.
    ~VoiceCommands() override;

    // One command as the page posted it (the "data" text). Anything but a JSON object with a known
    // "cmd" is ignored.
    void onVoiceCommand(const std::optional<QString> &text);
    // The page starts loading another document: a running take is cancelled, and answers still on
    // their way are dropped.
    void onDocumentStarting();

    // Shows the recorder's state in the bar's indicator, lets its Stop drop the take, and enables the
    // bar's "Forget microphone permission" while an answer is kept.
    void attachTo(TopBar *bar);
    // The user's answer for this appliance is kept (either answer).
    bool hasStoredPermission() const;
    // Forgets the answer (the next start asks again); a take running now is dropped.
    void forgetPermission();
    // Drops the take, as the indicator's Stop does: the page's next record_stop gets "other".
    void stopRecording();

    const OvVoiceRecorder &recorder() const { return *m_voice; }

signals:
    // A command's answer was run in the page (delivered), or dropped because the page had moved on.
    void answered(bool delivered);
    // An answer was kept or forgotten.
    void permissionChanged(bool stored);
    // The question was answered or dismissed.
    void promptClosed();

private:
    QCoro::Task<> recordStart();
    QCoro::Task<> recordStop();
    // The kept answer, else the user's (asked once at a time; a dismissal is no answer and refuses).
    QCoro::Task<bool> mayUseMicrophone();
    QString origin() const;
    // Runs a callback script in the page's own world, if the document that asked is still shown and on
    // the appliance's origin; a failure in the page (no such function) is ignored.
    void voiceJs(quint64 document, const QString &call);
    void voiceError(quint64 document, const QString &code);

    const QUrl m_appliance;
    const QString m_applianceName;
    const std::function<QWebEnginePage *()> m_page;
    const QPointer<QWidget> m_screen;
    std::unique_ptr<OvVoiceRecorder> m_voice;
    // Counts the documents the page has started; an answer goes only to the one that asked.
    quint64 m_document = 0;
    bool m_asking = false;
};
