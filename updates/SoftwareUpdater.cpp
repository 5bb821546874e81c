#include "updates/SoftwareUpdater.h"

#include "core/UserDefaults.h"
#include "updates/UpdateArchive.h"
#include "updates/UpdateSignature.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryFile>
#include <QtConcurrent/QtConcurrentRun>

#include <fcntl.h>
#include <unistd.h>

namespace quillvane {

namespace {

struct Unpacked {
    QString stagedRoot;
    QStringList files;
};

// The downloaded file is mapped once: the bytes verified are the bytes unpacked.
Result<Unpacked, UpdateError> verifyAndUnpack(const QString& downloadPath, const UpdateItem& item,
                                              const QByteArray& publicKey, const QString& workDirectory)
{
    QFile file(downloadPath);
    if (!file.open(QIODevice::ReadOnly))
        return UpdateError::storageFailed;
    if (file.size() != item.length)
        return UpdateError::downloadLengthMismatch;
    const uchar* mapped = file.map(0, file.size());
    if (!mapped)
        return UpdateError::storageFailed;
    const QByteArrayView bytes(reinterpret_cast<const char*>(mapped), file.size());
    if (!verifyEd25519(publicKey, bytes, item.signature))
        return UpdateError::archiveSignatureInvalid;
    QByteArray pattern = QFile::encodeName(QDir(workDirectory).filePath(QStringLiteral("staged-XXXXXX")));
    if (!::mkdtemp(pattern.data()))
        return UpdateError::storageFailed;
    const QString staged = QFile::decodeName(pattern);
    const auto files = unpackUpdateArchive(bytes, staged);
    if (!files) {
        QDir(staged).removeRecursively();
        return files.error();
    }
    return Unpacked{staged, files.value()};
}

// The unpacked application must be the build the signed feed offered.
bool carriesItem(const QString& stagedRoot, const UpdateItem& item)
{
    const QDir root(stagedRoot);
    QFile info(root.filePath(QStringLiteral("share/quillvane/Info.json")));
    if (!QFileInfo(root.filePath(QStringLiteral("bin/quillvane"))).isFile() || !info.open(QIODevice::ReadOnly))
        return false;
    const QJsonObject object = QJsonDocument::fromJson(info.read(1024 * 1024)).object();
    return object.value(QStringLiteral("CFBundleShortVersionString")) == QJsonValue(item.version)
        && object.value(QStringLiteral("CFBundleVersion")) == QJsonValue(item.build);
}

HttpRequest get(const QString& path, QIODevice* sink = nullptr)
{
    HttpRequest request;
    request.method = "GET";
    request.path = path;
    request.bodySink = sink;
    return request;
}

} // namespace

SoftwareUpdater::SoftwareUpdater(SoftwareUpdaterSetup setup, UserDefaults& defaults, SoftwareUpdaterDelegate& delegate,
                                 std::function<void()> requestQuit, QObject* parent)
    : QObject(parent)
    , m_setup(std::move(setup))
    , m_defaults(defaults)
    , m_delegate(delegate)
    , m_requestQuit(std::move(requestQuit))
{
    m_unpacker.setMaxThreadCount(1);
}

SoftwareUpdater::~SoftwareUpdater()
{
    ++m_cycle;
    m_session.reset();
    // An unpacking still writing into the work folder ends before its files go.
    m_unpacker.waitForDone();
    if (!m_installsAtQuit)
        discardFiles();
}

void SoftwareUpdater::startUpdater()
{
    if (m_isStarted)
        return;
    m_isStarted = true;
    if (m_canCheckObserver)
        m_canCheckObserver(canCheckForUpdates());
}

bool SoftwareUpdater::canCheckForUpdates() const
{
    return m_isStarted && (m_state == State::Idle || m_state == State::UpToDate || m_state == State::Failed);
}

void SoftwareUpdater::observeCanCheckForUpdates(std::function<void(bool)> observer)
{
    m_canCheckObserver = std::move(observer);
    if (m_canCheckObserver)
        m_canCheckObserver(canCheckForUpdates());
}

void SoftwareUpdater::checkForUpdates()
{
    if (!canCheckForUpdates())
        return;
    const auto allowed = m_delegate.mayPerformUpdateCheck(true);
    if (!allowed) {
        ++m_cycle;
        fail(allowed.error());
        return;
    }
    runCheck(++m_cycle);
}

QCoro::Task<> SoftwareUpdater::runCheck(quint64 cycle)
{
    QPointer<SoftwareUpdater> self(this);
    m_item.reset();
    m_errorMessage.clear();
    setState(State::Checking);
    if (!UpdateInstaller::isWritableInstall(m_setup.installRoot)) {
        fail(UpdateError::readOnlyInstall);
        co_return;
    }
    m_session = std::make_unique<NetworkSession>(m_setup.trust.endpointFor(m_setup.feedUrl), m_setup.feedLimits);
    auto fetchingFeed = m_session->perform(get(m_setup.feedUrl.path()));
    const NetworkResult feed = co_await fetchingFeed;
    if (!self || !isCurrent(cycle))
        co_return;
    if (!feed) {
        fail(UpdateError::feedUnavailable);
        co_return;
    }
    auto fetchingSignature = m_session->perform(get(m_setup.feedUrl.path() + QStringLiteral(".sig")));
    const NetworkResult signature = co_await fetchingSignature;
    if (!self || !isCurrent(cycle))
        co_return;
    m_session.reset();
    if (!signature) {
        fail(UpdateError::feedUnavailable);
        co_return;
    }
    const auto read = UpdateFeed::read(feed.value().body, signature.value().body, m_setup.publicKey);
    if (!read) {
        fail(read.error());
        co_return;
    }
    // A feed older than one already seen is a replay, however validly signed.
    const qint64 highest = m_defaults.integerValue(sequenceKey).value_or(-1);
    if (read.value().sequence < highest) {
        fail(UpdateError::feedReplayed);
        co_return;
    }
    m_defaults.setInteger(sequenceKey, read.value().sequence);
    // A running version that is no number is older than any offered.
    const AppVersion none = *AppVersion::parse(QStringLiteral("0"));
    m_item = read.value().newestAfter(AppVersion::parse(m_setup.runningVersion).value_or(none),
                                      AppVersion::parse(m_setup.runningBuild).value_or(none), m_setup.architecture);
    setState(m_item ? State::Found : State::UpToDate);
}

void SoftwareUpdater::installUpdate()
{
    if (m_state != State::Found)
        return;
    runDownload(++m_cycle);
}

QCoro::Task<> SoftwareUpdater::runDownload(quint64 cycle)
{
    QPointer<SoftwareUpdater> self(this);
    m_receivedBytes = 0;
    emit receivedBytesChanged();
    setState(State::Downloading);
    // Refused before a byte is fetched: the swap would fail at the quit.
    if (!UpdateInstaller::isWritableInstall(m_setup.installRoot)) {
        fail(UpdateError::readOnlyInstall);
        co_return;
    }
    discardFiles();
    // Whatever an earlier run left there goes: only one update is ever in the works.
    QDir(m_setup.workDirectory).removeRecursively();
    if (!QDir().mkpath(m_setup.workDirectory)
        || !QFile::setPermissions(m_setup.workDirectory, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
        fail(UpdateError::storageFailed);
        co_return;
    }
    m_downloadPath = QDir(m_setup.workDirectory).filePath(QStringLiteral("download.tar"));
    const int descriptor = ::open(QFile::encodeName(m_downloadPath).constData(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    auto file = std::make_unique<QFile>();
    if (descriptor < 0 || !file->open(descriptor, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        if (descriptor >= 0)
            ::close(descriptor);
        fail(UpdateError::storageFailed);
        co_return;
    }
    const UpdateItem item = *m_item;
    NetworkLimits limits = m_setup.downloadLimits;
    limits.maximumBodyBytes = item.length;
    m_session = std::make_unique<NetworkSession>(m_setup.trust.endpointFor(item.url), limits);
    NetworkTransfer* transfer = m_session->send(get(item.url.path(), file.get()));
    connect(transfer, &NetworkTransfer::bodyReceived, this, [this](qint64 bytes) {
        m_receivedBytes = bytes;
        emit receivedBytesChanged();
    });
    auto downloading = NetworkSession::completion(transfer);
    const NetworkResult downloaded = co_await downloading;
    const bool flushed = file->flush();
    file.reset();
    if (!self || !isCurrent(cycle))
        co_return;
    m_session.reset();
    if (!downloaded) {
        fail(downloaded.error().error == NetworkError::bodyTooLarge ? UpdateError::downloadLengthMismatch
                                                                   : UpdateError::downloadFailed);
        co_return;
    }
    if (!flushed) {
        fail(UpdateError::storageFailed);
        co_return;
    }
    auto unpacking = QtConcurrent::run(&m_unpacker, verifyAndUnpack, m_downloadPath, item, m_setup.publicKey,
                                       m_setup.workDirectory);
    const Result<Unpacked, UpdateError> unpacked = co_await unpacking;
    if (!self) {
        if (unpacked)
            QDir(unpacked.value().stagedRoot).removeRecursively();
        co_return;
    }
    QFile::remove(m_downloadPath);
    if (!isCurrent(cycle)) {
        if (unpacked)
            QDir(unpacked.value().stagedRoot).removeRecursively();
        co_return;
    }
    if (!unpacked) {
        fail(unpacked.error());
        co_return;
    }
    m_plan = UpdateInstallPlan{unpacked.value().stagedRoot, unpacked.value().files, m_setup.installRoot, true};
    if (!carriesItem(m_plan->stagedRoot, item)) {
        fail(UpdateError::archiveMismatch);
        co_return;
    }
    setState(State::Ready);
}

void SoftwareUpdater::installAndRelaunch()
{
    if (m_state != State::Ready || !m_plan)
        return;
    m_delegate.willInstallUpdate();
    const quint64 cycle = m_cycle;
    QPointer<SoftwareUpdater> self(this);
    const bool postponed = m_delegate.shouldPostponeRelaunch([self, cycle] {
        if (self && self->isCurrent(cycle) && self->m_state == State::Postponed)
            self->relaunchNow();
    });
    if (postponed) {
        setState(State::Postponed);
        return;
    }
    relaunchNow();
}

void SoftwareUpdater::relaunchNow()
{
    m_delegate.willRelaunchApplication();
    m_plan->relaunches = true;
    m_installsAtQuit = true;
    setState(State::Installing);
    m_requestQuit();
}

void SoftwareUpdater::installOnQuit()
{
    if (!m_plan || (m_state != State::Ready && m_state != State::Postponed && m_state != State::Installing))
        return;
    if (m_state != State::Installing)
        m_plan->relaunches = false;
    m_installsAtQuit = true;
}

void SoftwareUpdater::abandonInstallation()
{
    if (!m_plan && m_state == State::Idle)
        return;
    cancel();
}

void SoftwareUpdater::cancel()
{
    if (m_state == State::Idle)
        return;
    ++m_cycle;
    m_session.reset();
    discardFiles();
    m_item.reset();
    m_installsAtQuit = false;
    setState(State::Idle);
    m_delegate.didAbort(UpdateError::canceled);
}

void SoftwareUpdater::dismiss()
{
    if (m_state == State::UpToDate || m_state == State::Failed)
        setState(State::Idle);
}

std::optional<UpdateInstallPlan> SoftwareUpdater::takeInstallPlan()
{
    if (!m_installsAtQuit)
        return std::nullopt;
    m_installsAtQuit = false;
    return std::exchange(m_plan, std::nullopt);
}

void SoftwareUpdater::reportFailedSwap()
{
    fail(UpdateError::installFailed);
}

void SoftwareUpdater::fail(UpdateError error)
{
    m_session.reset();
    discardFiles();
    m_installsAtQuit = false;
    m_errorMessage = updateErrorMessage(error);
    setState(State::Failed);
    m_delegate.didAbort(error);
}

void SoftwareUpdater::setState(State state)
{
    const bool couldCheck = canCheckForUpdates();
    if (m_state != state) {
        m_state = state;
        emit stateChanged();
    }
    if (m_canCheckObserver && couldCheck != canCheckForUpdates())
        m_canCheckObserver(canCheckForUpdates());
}

void SoftwareUpdater::discardFiles()
{
    if (m_plan) {
        QDir(m_plan->stagedRoot).removeRecursively();
        m_plan.reset();
    }
    if (!m_downloadPath.isEmpty()) {
        QFile::remove(m_downloadPath);
        m_downloadPath.clear();
    }
}

} // namespace quillvane
