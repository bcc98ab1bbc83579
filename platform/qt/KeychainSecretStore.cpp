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

QCoro::Task<> run(QKeychain::Job *job)
{
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
}
} // namespace

KeychainSecretStore::KeychainSecretStore(QString service)
    : m_service(std::move(service))
{
}

QCoro::Task<SecretRead> KeychainSecretStore::read(QString key)
{
    auto job = makeJob<QKeychain::ReadPasswordJob>(m_service, key);
    co_await run(job.get());
    SecretRead result;
    if (job->error() == QKeychain::NoError) {
        result.reachable = true;
        result.value = job->textData();
    } else if (job->error() == QKeychain::EntryNotFound) {
        result.reachable = true;
    }
    co_return result;
}

QCoro::Task<bool> KeychainSecretStore::write(QString key, QString value)
{
    auto job = makeJob<QKeychain::WritePasswordJob>(m_service, key);
    job->setTextData(value);
    co_await run(job.get());
    co_return job->error() == QKeychain::NoError;
}

QCoro::Task<bool> KeychainSecretStore::remove(QString key)
{
    auto job = makeJob<QKeychain::DeletePasswordJob>(m_service, key);
    co_await run(job.get());
    co_return job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound;
}

} // namespace platform
