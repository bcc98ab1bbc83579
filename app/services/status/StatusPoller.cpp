#include "StatusPoller.h"

#include "services/Clock.h"
#include "services/OvHttp.h"
#include "services/PackageInfo.h"
#include "services/ReplyReader.h"
#include "services/status/StatusEndpoints.h"

#include <QPointer>

namespace {

// Asks for one of the appliance's JSON answers on behalf of owner, reading at most maxBytes.
QCoro::Task<OvReply> ask(OrvaneServer server, QString path, QObject *owner, qint64 maxBytes)
{
    const OvHttp::Query noQuery;
    const OvRequestOptions options{.owner = owner, .maxBytes = maxBytes};
    co_return co_await OvHttp::get(server, path, noQuery, OvHttp::kTimeout, options);
}

// A list member of a 200 object: the list, or empty when it is missing, null or not a list.
ojson::Array listMember(const ojson::Value &object, QStringView name)
{
    const ojson::Array *list = object.array(name);
    return list ? *list : ojson::Array();
}

} // namespace

StatusPoller::StatusPoller(OrvaneServer server, QObject *parent)
    : QObject(parent)
    , m_server(std::move(server))
    , m_fastTimer(appclock::clock().newTimer())
    , m_slowTimer(appclock::clock().newTimer())
{
    connect(m_fastTimer.get(), &ClockTimer::timeout, this, [this] { pollFast(); });
    connect(m_slowTimer.get(), &ClockTimer::timeout, this, [this] { pollSlow(); });
}

StatusPoller::~StatusPoller() = default;

void StatusPoller::start()
{
    pollFast();
    pollSlow();
    fetchPushHealth();
    readVersion();
    m_fastTimer->start(statusapi::kFastPeriod);
    m_slowTimer->start(statusapi::kSlowPeriod);
}

QString StatusPoller::failureMessage(const OvError &error)
{
    switch (error.kind) {
    case OvError::Kind::NotSignedIn: return replyreader::kSignInText;
    // A status the poll turns into a failure itself reads as its exception would.
    case OvError::Kind::Status: return QStringLiteral("Could not reach the appliance. Exception: ") + error.text;
    default: return QStringLiteral("Could not reach the appliance. ") + error.text;
    }
}

QCoro::Task<> StatusPoller::pollFast()
{
    co_await applyFast();
    emit ended(Poll::Fast);
}

QCoro::Task<> StatusPoller::applyFast()
{
    // Throws OvOwnerGone once this poller is gone: nothing below runs then.
    const OvReply reply = co_await ask(m_server, statusapi::kStats, this, statusapi::kStatsLimitBytes);
    OvResult<ojson::Value> stats = replyreader::object(reply);
    if (stats) {
        m_state.stats = std::move(stats).value();
        m_state.error.reset();
        emit changed();
        co_return;
    }
    // Once there are statistics, a failure changes nothing: the last ones stay.
    if (m_state.stats)
        co_return;
    m_state.error = failureMessage(stats.error());
    emit changed();
}

QCoro::Task<> StatusPoller::pollSlow()
{
    co_await applySlow();
    emit ended(Poll::Slow);
}

QCoro::Task<> StatusPoller::applySlow()
{
    // All three at once, then all three answers.
    QCoro::Task<OvReply> servicesAsked = ask(m_server, statusapi::kServices, this, statusapi::kServicesLimitBytes);
    QCoro::Task<OvReply> jobsAsked = ask(m_server, statusapi::kJobs, this, statusapi::kJobsLimitBytes);
    QCoro::Task<OvReply> usersAsked = ask(m_server, statusapi::kUsers, this, statusapi::kUsersLimitBytes);
    const OvReply services = co_await servicesAsked;
    const OvReply jobs = co_await jobsAsked;
    const OvReply users = co_await usersAsked;
    // One request that did not complete drops the whole cycle, silently.
    if (replyreader::requestFailed(services) || replyreader::requestFailed(jobs) || replyreader::requestFailed(users))
        co_return;
    // In order; another status keeps that value. A body that cannot be used stops the update there:
    // what was assigned stays (it shows with the next change), and nothing is redrawn now.
    if (services->status == 200) {
        const OvResult<ojson::Value> body = replyreader::object(services);
        if (!body)
            co_return;
        m_state.services = *body->toObject();
    }
    if (jobs->status == 200) {
        const OvResult<ojson::Value> body = replyreader::object(jobs);
        if (!body)
            co_return;
        m_state.jobs = listMember(*body, u"jobs");
    }
    if (users->status == 200) {
        const OvResult<ojson::Value> body = replyreader::object(users);
        if (!body)
            co_return;
        m_state.users = listMember(*body, u"users");
    }
    emit changed();
}

QCoro::Task<> StatusPoller::fetchPushHealth()
{
    co_await applyPushHealth();
    emit ended(Poll::PushHealth);
}

QCoro::Task<> StatusPoller::applyPushHealth()
{
    const OvReply reply = co_await ask(m_server, statusapi::kPushHealth, this, statusapi::kPushHealthLimitBytes);
    const OvResult<ojson::Value> push = replyreader::object(reply);
    if (!push)
        co_return;
    m_state.push = *push;
    emit changed();
}

QCoro::Task<> StatusPoller::readVersion()
{
    QPointer self(this);
    const std::optional<PackageInfo> info = co_await packageinfo::read();
    if (!self || !info)
        co_return;
    m_state.version = QStringLiteral("%1 (%2)").arg(info->version, info->buildNumber);
    emit changed();
}
