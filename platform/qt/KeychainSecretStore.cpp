#include "KeychainSecretStore.h"

#include <qt6keychain/keychain.h>

#include <QCoroSignal>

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

KeychainSecretStore::KeychainSecretStore(QString service, std::chrono::milliseconds limit)
    : m_service(std::move(service))
    , m_limit(limit)
{
}

QCoro::Task<bool> KeychainSecretStore::finished(QKeychain::Job *job)
{
    // Listening starts before the job does: some backends finish inside start().
    auto done = qCoro(job, &QKeychain::Job::finished, m_limit);
    job->start();
    const auto result = co_await done;
    if (!result)
        m_unreachable = true;
    co_return result.has_value();
}

bool KeychainSecretStore::storeAnswered(const QKeychain::Job &job)
{
    switch (job.error()) {
    case QKeychain::NoError:
    case QKeychain::EntryNotFound:
        return true;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
    case QKeychain::AccessDeniedByUser:
    case QKeychain::AccessDenied:
        m_unreachable = true;
        return false;
    default:
        return false;
    }
}

QCoro::Task<SecretRead> KeychainSecretStore::read(QString key)
{
    SecretRead result;
    if (m_unreachable)
        co_return result;
    auto job = makeJob<QKeychain::ReadPasswordJob>(m_service, key);
    if (!co_await finished(job.get())) {
        abandon(std::move(job));
        co_return result;
    }
    result.reachable = storeAnswered(*job);
    if (result.reachable && job->error() == QKeychain::NoError)
        result.value = job->textData();
    co_return result;
}

QCoro::Task<bool> KeychainSecretStore::write(QString key, QString value)
{
    if (m_unreachable)
        co_return false;
    auto job = makeJob<QKeychain::WritePasswordJob>(m_service, key);
    job->setTextData(value);
    if (!co_await finished(job.get())) {
        abandon(std::move(job));
        co_return false;
    }
    co_return storeAnswered(*job) && job->error() == QKeychain::NoError;
}

QCoro::Task<bool> KeychainSecretStore::remove(QString key)
{
    if (m_unreachable)
        co_return false;
    auto job = makeJob<QKeychain::DeletePasswordJob>(m_service, key);
    if (!co_await finished(job.get())) {
        abandon(std::move(job));
        co_return false;
    }
    co_return storeAnswered(*job);
}

} // namespace platform
