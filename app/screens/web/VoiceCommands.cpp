/*
 * Handles the page's voice commands for one appliance. onVoiceCommand parses JSON sent by the page
 * and dispatches record_start and record_stop. Replies go back through voiceJs as calls to window
 * functions in the appliance's document, and answered reports whether each one ran. m_document
 * counts document loads: each coroutine captures it on entry and drops its reply or its take if a
 * new document started in the meantime. Recording needs the app lock open and a stored or newly
 * given permission, both checked again after each wait. attachTo links the recorder's state to the
 * top bar's indicator and its Microphone entry.
 */
#include "VoiceCommands.h"

#include "ApplianceScript.h"
#include "RecordingIndicator.h"
#include "TopBar.h"

#include "Theme.h"
#include "screens/LockGate.h"
#include "services/Log.h"
#include "services/PrefsService.h"
#include "services/web/bridge/JsLiteral.h"
#include "services/web/bridge/PageOrigin.h"
#include "ui/ConfirmDialog.h"
#include "ui/Snack.h"

#include <QCoroSignal>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QWebEnginePage>

namespace {

// A name from the appliance is shown in full up to this length.
constexpr qsizetype kNameLimitChars = 64;

QString notAllowed()
{
    return QString::fromLatin1(OvVoiceRecorder::kNotAllowed);
}

} // namespace

VoiceCommands::VoiceCommands(QUrl appliance, QString applianceName, std::function<QWebEnginePage *()> page,
                             std::unique_ptr<platform::AudioRecorder> recorder, QWidget *screen, QObject *parent)
    : QObject(parent)
    , m_appliance(std::move(appliance))
    , m_applianceName(std::move(applianceName))
    , m_page(std::move(page))
    , m_screen(screen)
    , m_voice(std::make_unique<OvVoiceRecorder>(std::move(recorder)))
{
    // Nobody may be at the computer while the cover is up: nothing records then.
    connect(&LockGate::unlocked(), &ObservableFlag::changed, this, [this](bool unlocked) {
        // Acts only when the lock closes (unlocked is false) while a take exists.
        if (unlocked || !m_voice->hasTake())
            return;
        applog::line(QStringLiteral("voice: the app lock covered the window; the take was dropped"));
        m_voice->cancel();
    });
}

VoiceCommands::~VoiceCommands()
{
    // Any take is cancelled before the recorder is disposed.
    m_voice->cancel();
    m_voice->dispose();
}

QString VoiceCommands::origin() const
{
    return bridge::originText(m_appliance);
}

void VoiceCommands::attachTo(TopBar *bar)
{
    RecordingIndicator *indicator = bar->recordingIndicator();
    connect(m_voice.get(), &OvVoiceRecorder::recordingChanged, indicator, &RecordingIndicator::setActive);
    connect(indicator, &RecordingIndicator::stopRequested, this, &VoiceCommands::stopRecording);
    // The Microphone entry follows the stored permission: forgetting it disables the entry, and a
    // new answer enables it.
    connect(this, &VoiceCommands::permissionChanged, bar,
            [bar](bool stored) { bar->setActionEnabled(TopBar::MenuAction::Microphone, stored); });
    // Gives a bar attached after earlier activity the current permission and recording state.
    bar->setActionEnabled(TopBar::MenuAction::Microphone, hasStoredPermission());
    indicator->setActive(m_voice->isRecording());
}

bool VoiceCommands::hasStoredPermission() const
{
    return PrefsService::loadMicrophoneAccess(origin()).has_value();
}

void VoiceCommands::forgetPermission()
{
    PrefsService::clearMicrophoneAccess(origin());
    emit permissionChanged(false);
    if (m_voice->hasTake())
        m_voice->cancel();
    if (m_screen)
        snack::show(m_screen, QStringLiteral("Microphone permission forgotten. The page will ask again."));
}

void VoiceCommands::stopRecording()
{
    if (m_voice->hasTake())
        m_voice->cancel();
}

void VoiceCommands::onVoiceCommand(const std::optional<QString> &text)
{
    QJsonParseError error{};
    // A missing text parses as empty input; that fails and is ignored, as is JSON that is not an
    // object.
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
    // Coroutines still waiting hold the old number, so their replies and takes are dropped.
    ++m_document;
    if (m_voice->hasTake())
        m_voice->cancel();
}

QCoro::Task<bool> VoiceCommands::mayUseMicrophone()
{
    QPointer self(this);
    const QString appliance = origin();
    // A stored answer, allow or refuse, is used without asking again.
    if (const std::optional<bool> stored = PrefsService::loadMicrophoneAccess(appliance))
        co_return *stored;
    if (m_asking) {
        // One question at a time: a second start waits for the answer to the first.
        co_await qCoro(this, &VoiceCommands::promptClosed);
        if (!self)
            co_return false;
        // If the first prompt was dismissed without an answer, nothing is stored and this gives
        // false.
        co_return PrefsService::loadMicrophoneAccess(appliance).value_or(false);
    }
    if (!m_screen)
        co_return false;
    m_asking = true;
    QString name = m_applianceName;
    // For example, a 70-character name becomes its first 64 characters followed by an ellipsis.
    if (name.size() > kNameLimitChars)
        name = name.left(kNameLimitChars) + QChar(0x2026);
    const QString title = QStringLiteral("Allow %1 to use your microphone?").arg(name);
    const QString text = QStringLiteral("While it records, the top bar says so and can stop it.");
    const QString allow = QStringLiteral("Allow");
    const QString refuse = QStringLiteral("Don\u2019t allow");
    QWidget *screen = m_screen;
    const std::optional<bool> answer =
        co_await ConfirmDialog::choose(screen, title, text, allow, theme::kAccent, refuse);
    if (!self)
        co_return false;
    // Cleared before promptClosed is emitted, so the waiters it wakes find no question pending.
    m_asking = false;
    // Either answer is stored. A dismissal stores nothing, so the page asks again next time.
    if (answer) {
        PrefsService::saveMicrophoneAccess(appliance, *answer);
        emit permissionChanged(true);
    }
    emit promptClosed();
    co_return answer.value_or(false);
}

QCoro::Task<> VoiceCommands::recordStart()
{
    QPointer self(this);
    const quint64 document = m_document;
    // Checked before asking, so no prompt appears while the lock is closed.
    if (!LockGate::unlocked().value()) {
        voiceError(document, notAllowed());
        co_return;
    }
    const bool allowed = co_await mayUseMicrophone();
    // A newer document means this request no longer has anyone to answer.
    if (!self || document != m_document)
        co_return;
    if (!allowed || !LockGate::unlocked().value()) {
        voiceError(document, notAllowed());
        co_return;
    }
    const std::optional<QString> failure = co_await m_voice->start();
    if (!self)
        co_return;
    if (document != m_document) {
        // The page moved on while the take was starting: nobody is left to stop it.
        if (m_voice->hasTake())
            co_await m_voice->cancel();
        co_return;
    }
    if (failure) {
        voiceError(document, *failure);
        co_return;
    }
    // Permission and lock are read again, because both can change while the recorder starts.
    if (!LockGate::unlocked().value() || !PrefsService::loadMicrophoneAccess(origin()).value_or(false)) {
        // The cover went up, or the answer was forgotten, while the take was starting.
        co_await m_voice->cancel();
        if (self)
            voiceError(document, notAllowed());
    }
}

QCoro::Task<> VoiceCommands::recordStop()
{
    QPointer self(this);
    const quint64 document = m_document;
    // No value here means there was no take or it could not be read; the page then gets kOther.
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
    // The code is turned into a script literal by jsLiteral rather than inserted into the call as
    // it is.
    voiceJs(document, QStringLiteral("window.ovVoiceError(%1)").arg(bridge::jsLiteral(code)));
}

void VoiceCommands::voiceJs(quint64 document, const QString &call)
{
    QWebEnginePage *page = m_page ? m_page() : nullptr;
    // With no page or a stale document nothing runs, and answered(false) is reported right away.
    if (!page || document != m_document) {
        emit answered(false);
        return;
    }
    const QPointer<VoiceCommands> self(this);
    // The result callback can arrive after this object is destroyed, so it goes through the
    // QPointer.
    appliancescript::startOnAppliance(page, m_appliance, call, [self](const bridge::GuardedRun &run) {
        if (self)
            emit self->answered(run.ran);
    });
}
