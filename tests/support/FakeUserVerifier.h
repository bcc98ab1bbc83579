#pragma once

#include "UserVerifier.h"

#include <QList>
#include <QObject>

// Stands in for the system's verification prompt in screen tests: each verify() call is a prompt
// that stays open until the test answers it.
class FakeUserVerifier : public QObject, public platform::UserVerifier {
    Q_OBJECT
public:
    QCoro::Task<platform::VerificationResult> verify(platform::VerificationReason reason) override;

    // Closes every open prompt with this outcome (they return on the next turn of the event loop).
    void answer(platform::VerificationStatus status);

    // Registers a fresh one as the process's verifier and returns it.
    static FakeUserVerifier *install();

    QList<platform::VerificationReason> reasons; // one per prompt opened, in order
    int open = 0; // prompts waiting for an answer

signals:
    void answered();

private:
    platform::VerificationResult m_answer;
};
