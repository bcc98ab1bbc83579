/*
 * Each verify() call records its reason, counts itself open and suspends until answer() emits
 * answered. answer() sets the one shared result before it emits, so every waiting call returns
 * that same status. The error text is set only for Error.
 */
#include "FakeUserVerifier.h"

#include "Platform.h"

#include <QCoroSignal>

QCoro::Task<platform::VerificationResult> FakeUserVerifier::verify(platform::VerificationReason reason)
{
    reasons.append(reason);
    ++open;
    co_await qCoro(this, &FakeUserVerifier::answered);
    --open;
    co_return m_answer;
}

void FakeUserVerifier::answer(platform::VerificationStatus status)
{
    m_answer.status = status;
    m_answer.error = status == platform::VerificationStatus::Error ? QStringLiteral("the prompt failed") : QString();
    emit answered();
}

FakeUserVerifier *FakeUserVerifier::install()
{
    platform::registerUserVerifier(QStringLiteral("fake-user-verifier"),
                                   [] { return std::make_unique<FakeUserVerifier>(); });
    return static_cast<FakeUserVerifier *>(platform::userVerifier());
}
