/*
 * Wraps QtKeychain read, write and delete jobs in coroutines that report Done, NoStore or Failed.
 * Each call first asks usable(), which runs the store probe once and caches the answer in
 * m_exists, and which reports Failed once m_gaveUp is set. A job is built by makeJob, then started
 * and awaited in finished() under m_limit. A job that runs past the limit is abandoned to delete
 * itself; one that ends is judged by outcome(), which may mark the store as missing or refused for
 * the rest of the run.
 */
#include "KeychainSecretStore.h"

#ifdef Q_OS_LINUX
#include "linux/SecretServiceProbe.h"
#endif

#include "services/SignalOrLimit.h"

#include <qt6keychain/keychain.h>

#include <memory>

namespace platform {
namespace {
// Jobs are owned here rather than deleting themselves, so the result can be read after the wait.
template <typename JobType>
std::unique_ptr<JobType> makeJob(const QString &service, const QString &key)
{
    auto job = std::make_unique<JobType>(service);
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

// A job that outlived the wait deletes itself once it ends.
template <typename JobType>
void abandon(std::unique_ptr<JobType> job)
{
    job.release()->setAutoDelete(true);
}
} // namespace

const char *toString(SecretStatus status)
{
    switch (status) {
    case SecretStatus::Done: return "done";
    case SecretStatus::NoStore: return "no secret store on this system";
    case SecretStatus::Failed: return "the secret store refused or did not answer";
    }
    // Reached only for a value outside the listed enumerators.
    return "";
}

KeychainSecretStore::StoreProbe KeychainSecretStore::defaultProbe()
{
#ifdef Q_OS_LINUX
    return [] { return secretServiceOnSessionBus(); };
#else
    return []() -> QCoro::Task<bool> { co_return true; };
#endif
}

KeychainSecretStore::KeychainSecretStore(QString service, std::chrono::milliseconds limit, StoreProbe storeExists)
    : m_service(std::move(service))
    , m_limit(limit)
    , m_storeExists(std::move(storeExists))
{
}

QCoro::Task<SecretStatus> KeychainSecretStore::usable()
{
    // The probe runs only while m_exists is empty; outcome() may later set it to false, after
    // which every call returns NoStore without probing again.
    if (!m_exists)
        m_exists = co_await m_storeExists();
    if (!*m_exists)
        co_return SecretStatus::NoStore;
    // For example, after one job timed out, m_gaveUp is true, so read, write and remove all return
    // Failed at once without starting a job.
    co_return m_gaveUp ? SecretStatus::Failed : SecretStatus::Done;
}

QCoro::Task<bool> KeychainSecretStore::finished(QKeychain::Job *job)
{
    // Listening starts before the job does: some backends finish inside start(). The limit runs on
    // the program's clock.
    SignalOrLimit done(job, &QKeychain::Job::finished, m_limit);
    job->start();
    const bool finished = co_await done;
    if (!finished)
        m_gaveUp = true;
    co_return finished;
}

SecretStatus KeychainSecretStore::outcome(const QKeychain::Job &job)
{
    // EntryNotFound counts as Done, so removing a missing key succeeds and reading one gives Done
    // with no value.
    switch (job.error()) {
    case QKeychain::NoError:
    case QKeychain::EntryNotFound:
        return SecretStatus::Done;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
        m_exists = false;
        return SecretStatus::NoStore;
    case QKeychain::AccessDeniedByUser:
    case QKeychain::AccessDenied:
        // The user said no: do not ask again in this run.
        m_gaveUp = true;
        return SecretStatus::Failed;
    default:
        return SecretStatus::Failed;
    }
}

QCoro::Task<SecretRead> KeychainSecretStore::read(QString key)
{
    SecretRead result;
    result.status = co_await usable();
    if (result.status != SecretStatus::Done)
        co_return result;
    auto job = makeJob<QKeychain::ReadPasswordJob>(m_service, key);
    // On timeout finished() has already set m_gaveUp, so this failure also ends use of the store
    // for the run.
    if (!co_await finished(job.get())) {
        abandon(std::move(job));
        result.status = SecretStatus::Failed;
        co_return result;
    }
    result.status = outcome(*job);
    // The value is taken only on NoError; for EntryNotFound the status is Done but the value stays
    // unset.
    if (result.status == SecretStatus::Done && job->error() == QKeychain::NoError)
        result.value = job->textData();
    co_return result;
}

QCoro::Task<SecretStatus> KeychainSecretStore::write(QString key, QString value)
{
    const SecretStatus state = co_await usable();
    if (state != SecretStatus::Done)
        co_return state;
    auto job = makeJob<QKeychain::WritePasswordJob>(m_service, key);
    job->setTextData(value);
    if (!co_await finished(job.get())) {
        abandon(std::move(job));
        co_return SecretStatus::Failed;
    }
    const SecretStatus status = outcome(*job);
    // "Not found" is no answer to a write.
    co_return status == SecretStatus::Done && job->error() != QKeychain::NoError ? SecretStatus::Failed : status;
}

QCoro::Task<SecretStatus> KeychainSecretStore::remove(QString key)
{
    const SecretStatus state = co_await usable();
    if (state != SecretStatus::Done)
        co_return state;
    auto job = makeJob<QKeychain::DeletePasswordJob>(m_service, key);
    if (!co_await finished(job.get())) {
        abandon(std::move(job));
        co_return SecretStatus::Failed;
    }
    co_return outcome(*job);
}

} // namespace platform
