#include "app/QuillvaneApp.h"

#include "core/Bundle.h"
#include "core/CaptureActivityCoordinator.h"
#include "core/DesktopSession.h"
#include "core/Paths.h"
#include "core/TextReplacements.h"
#include "core/UnresolvedWork.h"
#include "core/UserDefaults.h"
#include "diagnostics/DiagnosticsPrivacy.h"
#include "diagnostics/LongFormUsageReporter.h"
#include "diagnostics/PushToTalkUsageReporter.h"
#include "diagnostics/QuillvaneInstallIdentity.h"
#include "diagnostics/SentryCrashReporting.h"
#include "diagnostics/UsageTelemetry.h"
#include "diagnostics/feedback/FeedbackService.h"
#include "dictation/CommandKeySource.h"
#include "dictation/MicrophoneChoice.h"
#include "dictation/ModelRecognizerSource.h"
#include "dictation/PTTController.h"
#include "dictation/TextInserter.h"
#include "engine/service/RecognitionSettings.h"
#include "engine/service/TranscriptionModel.h"
#include "history/TranscriptHistoryStore.h"
#include "lifecycle/ActivationChannel.h"
#include "lifecycle/ApplicationTerminator.h"
#include "lifecycle/QuillvaneApplicationDelegate.h"
#include "lifecycle/QuillvaneInstanceCoordinator.h"
#include "longform/ChunkRecognizer.h"
#include "longform/LongFormCaptureController.h"
#include "models/ModelDownloadTrust.h"
#include "models/ModelDownloader.h"
#include "models/ModelLibrary.h"
#include "platform/linux/accessibility/AtSpiAccessibility.h"
#include "platform/linux/accessibility/AtSpiAnnouncer.h"
#include "platform/linux/audio/PulseAudioCapture.h"
#include "platform/linux/audio/PulseAudioConnection.h"
#include "platform/linux/audio/PulseAudioInputs.h"
#include "platform/linux/audio/PulseAudioLongFormRecording.h"
#include "platform/linux/audio/PulseAudioMicrophonePermission.h"
#include "platform/linux/audio/PulseAudioRecordPermission.h"
#include "platform/linux/clipboard/SessionClipboard.h"
#include "platform/linux/wayland/InputMethodTyping.h"
#include "platform/linux/wayland/VirtualKeyboardTyping.h"
#include "platform/linux/keys/LinuxKeySources.h"
#include "platform/linux/permissions/AccessibilityBusPermission.h"
#include "platform/linux/secrets/LibsecretSecretStore.h"
#include "platform/linux/sleep/LogindSleepNotifier.h"
#include "ui/PresentedSheets.h"
#include "updates/AppUpdater.h"
#include "updates/SoftwareUpdater.h"
#include "updates/UpdateInstaller.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QSysInfo>

namespace quillvane {

namespace {

// The history in its default folder, with its key in the user's secret store.
HistoryStoreEnvironment historyEnvironment(const Bundle& bundle)
{
    HistoryStoreEnvironment environment;
    environment.secretStore = std::make_shared<LibsecretSecretStore>();
    environment.keyService = bundle.applicationIdentifier();
    return environment;
}

ModelLibraryEnvironment modelEnvironment(const Bundle& bundle)
{
    return {ModelLibrary::defaultModelsFolder(), [&bundle] {
                return bundle.resourcePath(QStringLiteral("ggml-base"), QStringLiteral("bin"), QStringLiteral("Models"));
            }};
}

Result<ModelCatalogue, CatalogueProblem> installedCatalogue(const Bundle& bundle)
{
    const auto path = bundle.resourcePath(QStringLiteral("ModelCatalogue"), QStringLiteral("json"));
    if (!path)
        return CatalogueProblem{CatalogueError::unreadable, QStringLiteral("ModelCatalogue.json is not installed")};
    return ModelCatalogue::load(*path);
}

ModelDownloader::Settings downloadSettings(const Bundle& bundle, const ModelLibrary& library)
{
    ModelDownloader::Settings settings;
    if (const ModelCatalogue* catalogue = library.catalogue())
        settings.trustedAuthorities = modelDownloadAuthorities(bundle, catalogue->baseAddress());
    return settings;
}

// The executable sits in <prefix>/bin; an update replaces its files under <prefix>.
QString installRoot()
{
    return QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/..")).canonicalPath();
}

SoftwareUpdaterSetup updateSetup(const Bundle& bundle, const AppUpdateConfiguration& configuration)
{
    SoftwareUpdaterSetup setup;
    setup.feedUrl = configuration.feedURL.value_or(QUrl());
    setup.publicKey = configuration.publicKeyBytes();
    setup.runningVersion = bundle.string(QStringLiteral("CFBundleShortVersionString")).value_or(QString());
    setup.runningBuild = bundle.string(QStringLiteral("CFBundleVersion")).value_or(QString());
    setup.architecture = QSysInfo::buildCpuArchitecture();
    setup.installRoot = installRoot();
    setup.workDirectory = paths::cachesDirectory(bundle.applicationIdentifier()) + QStringLiteral("/Updates");
    setup.trust = EndpointTrust::forBuild(bundle.infoPath());
    return setup;
}

// The microphone the user chose, as recordings name it; empty for the default.
std::function<QByteArray()> chosenMicrophone(UserDefaults& defaults)
{
    return [&defaults] {
        return defaults.stringValue(QString::fromLatin1(MicrophoneChoice::key)).value_or(QString()).toUtf8();
    };
}

bool takeUpdateSwapFailure()
{
    const bool failed = qEnvironmentVariableIsSet("QUILLVANE_UPDATE_FAILED");
    qunsetenv("QUILLVANE_UPDATE_FAILED");
    return failed;
}

// Where the application runs on a Wayland compositor, its ways of typing, in order:
// the input method commits the whole text at once, the virtual keyboard types it. The
// desktop is named as the session names it ("ubuntu:GNOME" is GNOME).
SessionTyping sessionTyping(QList<FocusTyping*> waylandWays)
{
    if (!DesktopSession::current().isWayland)
        return {};
    const QStringList desktops = qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(u':', Qt::SkipEmptyParts);
    return SessionTyping{std::move(waylandWays), desktops.isEmpty() ? QString() : desktops.constLast()};
}

} // namespace

// What push-to-talk reaches the desktop through: the microphone, the key, other
// applications' text fields, the clipboard and the usage statistics.
struct QuillvaneApp::PushToTalkDesktop {
    PushToTalkDesktop(std::shared_ptr<PulseAudioConnection> audioServer, UserDefaults& defaults,
                      UsageTelemetry& telemetry)
        : microphone(audioServer)
        , inputs(std::move(audioServer))
        , microphones(inputs, defaults)
        , keys(makeLinuxKeySource(PTTController::keyName(defaults).toLatin1(), defaults, DesktopSession::current()))
        , inserter(&accessibility, qint32(QCoreApplication::applicationPid()), {},
                   sessionTyping({&inputMethodTyping, &keyboardTyping}))
        , usage(telemetry)
    {
    }

    PulseAudioMicrophonePermission microphone;
    PulseAudioInputs inputs;
    MicrophoneChoice microphones;
    LinuxKeySources keys;
    AccessibilityBusPermission accessibilityTrust;
    AtSpiAccessibility accessibility;
    InputMethodTyping inputMethodTyping;
    VirtualKeyboardTyping keyboardTyping;
    TextInserter inserter;
    std::unique_ptr<Clipboard> clipboard = makeSessionClipboard();
    PushToTalkUsageReporter usage;
    AtSpiAnnouncer announcer;
};

QuillvaneApp::QuillvaneApp(const Bundle& bundle, const QString& lockDirectory, const RunningProcesses& processes,
                           UserDefaults& defaults, QObject* parent)
    : QObject(parent)
    , m_bundle(bundle)
    , m_defaults(defaults)
    , m_activationChannel(new ActivationChannel(lockDirectory, this))
    , m_delegate(new QuillvaneApplicationDelegate(*m_activationChannel, this))
    , m_terminator(new ApplicationTerminator(*m_delegate, this))
    , m_instanceCoordinator(decideInstance(bundle.applicationIdentifier(), lockDirectory, processes))
    , m_modelLibrary(new ModelLibrary(installedCatalogue(bundle), modelEnvironment(bundle), defaults, this))
    , m_transcriptionModel(new TranscriptionModel([library = m_modelLibrary] { return library->modelToLoad(); },
                                                  &WhisperEngine::create, this))
    , m_recognitionSettings(new RecognitionSettings(defaults, *m_transcriptionModel, this))
    , m_textReplacements(new TextReplacements(defaults, this))
    , m_captureCoordinator(new CaptureActivityCoordinator(this))
    , m_historyStore(m_instanceCoordinator->isPrimary()
                         ? new TranscriptHistoryStore(defaults, historyEnvironment(bundle), this)
                         : nullptr)
    , m_diagnosticsEndpoints(DiagnosticsEndpoints::forBuild(bundle))
    , m_usageTelemetry(new UsageTelemetry(
          bundle, [&defaults] { return std::optional(QuillvaneInstallIdentity::current(defaults)); },
          m_diagnosticsEndpoints.usage, this))
    , m_crashReporting(new SentryCrashReporting(
          bundle, defaults,
          SentryCrashReporting::applicationSetup(bundle, m_diagnosticsEndpoints.crash, m_diagnosticsEndpoints.crashProject),
          this))
    , m_diagnostics(new DiagnosticsPrivacy(defaults, *m_usageTelemetry, *m_crashReporting, this))
    , m_audioServer(std::make_shared<PulseAudioConnection>(QStringLiteral("Quillvane")))
    , m_recordStreams(std::make_unique<PulseAudioLongFormRecordingFactory>(m_audioServer, chosenMicrophone(defaults)))
    , m_longFormInputs(std::make_unique<RecordStreamInputFactory>(*m_recordStreams))
    , m_recordPermission(std::make_unique<PulseAudioRecordPermission>(m_audioServer))
    , m_willSleep(new LogindSleepNotifier(QDBusConnection::systemBus(), this))
    , m_recognizers(new ModelChunkRecognizerSource(*m_transcriptionModel, m_recognitionSettings, this))
    , m_longFormUsage(std::make_unique<LongFormUsageReporter>(*m_usageTelemetry))
    , m_longFormController(m_historyStore ? makeLongFormController(defaults) : nullptr)
    , m_modelDownloader(new ModelDownloader(*m_modelLibrary, downloadSettings(bundle, *m_modelLibrary), this))
    , m_feedbackService(new FeedbackService(defaults, bundle, m_diagnosticsEndpoints.feedback,
                                            FeedbackClient::defaultLimits, this))
    , m_presentedSheets(new PresentedSheets(this))
    , m_updateSwapFailed(takeUpdateSwapFailure())
    , m_updater(new AppUpdater(
          AppUpdateConfiguration::fromBundle(bundle), m_instanceCoordinator->isPrimary(),
          [this] { return hasUnresolvedWork(); },
          [coordinator = QPointer(m_captureCoordinator)] {
              if (coordinator)
                  coordinator->beginInstallingUpdate();
          },
          [coordinator = QPointer(m_captureCoordinator)] {
              if (coordinator)
                  coordinator->endInstallingUpdate();
          },
          [this, &defaults, &bundle](SoftwareUpdaterDelegate& delegate) {
              const QPointer<ApplicationTerminator> terminator(m_terminator);
              return std::make_unique<SoftwareUpdater>(updateSetup(bundle, m_updater->configuration()), defaults,
                                                       delegate, [terminator] {
                                                           if (terminator)
                                                               terminator->requestTermination(QuitOrigin::user);
                                                       });
          },
          this))
    , m_dictationRecognizers(new ModelRecognizerSource(*m_transcriptionModel, m_recognitionSettings, this))
    , m_pushToTalk(m_instanceCoordinator->isPrimary() ? makePushToTalk(defaults) : nullptr)
{
    m_transcriptionModel->setCaptureCoordinator(m_captureCoordinator);
    wireDelegate();
    m_activationChannel->setCommandHandler([this](const QByteArray& command) { return runCommand(command); });
}

// A key bound in the desktop to the command is the user asking for the key: it turns the
// key on as Enable does, and the press that brought it dictates.
bool QuillvaneApp::runKeyCommand(const QByteArray& action)
{
    if (!CommandKeySource::isAction(action))
        return false;
    CommandKeySource& commands = *m_pushToTalkDesktop->keys.commands;
    commands.markUsed();
    if (!m_pushToTalk->isListeningForFn()) {
        m_defaults.setBool(QString::fromLatin1(PTTController::fnInputEnabledKey), true);
        m_pushToTalk->refreshFnInput();
    }
    commands.receive(action);
    return true;
}

// A command from `quillvane --push-to-talk ACTION` or `--long-form ACTION`; only the
// primary has the key and the recordings.
bool QuillvaneApp::runCommand(const QByteArray& command)
{
    const QList<QByteArray> words = command.split(' ');
    const QByteArray action = words.value(1);
    if (words.size() != 2)
        return false;
    if (words.front() == "push-to-talk")
        return m_pushToTalk && runKeyCommand(action);
    if (words.front() != "long-form" || !m_longFormController)
        return false;
    if (action == "start") {
        // The command cannot choose; the source chosen last, else the microphone.
        if (!m_longFormController->selectedSource())
            m_longFormController->selectSource(LongFormCaptureController::Source::microphone);
        m_longFormController->start();
        return true;
    }
    if (action == "stop") {
        m_longFormController->finish();
        return true;
    }
    return false;
}

LongFormCaptureController* QuillvaneApp::makeLongFormController(UserDefaults& defaults)
{
    // No recording length limit; the settings pages join later.
    LongFormCaptureServices services{*m_recognizers, *m_captureCoordinator, *m_historyStore,
                                     defaults,       *m_longFormInputs,     *m_recordPermission};
    services.willSleep = m_willSleep;
    services.usageTelemetry = m_longFormUsage.get();
    services.replacements = m_textReplacements;
    return new LongFormCaptureController(services, this);
}

QuillvaneApp::~QuillvaneApp()
{
    // The controllers go before the desktop parts they were given, which are not children.
    delete m_pushToTalk;
    delete m_longFormController;
}

bool QuillvaneApp::isPrimary() const
{
    return m_instanceCoordinator->isPrimary();
}

std::shared_ptr<QuillvaneInstanceCoordinator> QuillvaneApp::decideInstance(const QString& applicationIdentifier,
                                                                          const QString& lockDirectory,
                                                                          const RunningProcesses& processes)
{
    auto coordinator = std::make_shared<QuillvaneInstanceCoordinator>(applicationIdentifier, lockDirectory, processes);
    // From here on a primary receives activation requests, so a copy started a moment
    // later reaches it even while the services below are still being made.
    m_delegate->attachInstanceCoordinator(coordinator);
    return coordinator;
}

// A secondary instance has neither controller, and never updates.
bool QuillvaneApp::hasUnresolvedWork() const
{
    const PushToTalkWork* pushToTalk = m_pushToTalk;
    const LongFormWork* longForm = m_longFormController;
    return quillvane::hasUnresolvedWork(pushToTalk, longForm, m_captureCoordinator, m_presentedSheets->any());
}

void QuillvaneApp::startUpdater()
{
    // What the last relaunch replaced goes once this version runs, also when this
    // version does not update itself.
    UpdateInstaller::finish(installRoot());
    m_updater->start();
    auto* framework = qobject_cast<SoftwareUpdater*>(m_updater->framework());
    if (framework && m_updateSwapFailed)
        framework->reportFailedSwap();
}

std::optional<UpdateInstallPlan> QuillvaneApp::takeInstallPlan()
{
    auto* framework = qobject_cast<SoftwareUpdater*>(m_updater->framework());
    return framework ? framework->takeInstallPlan() : std::nullopt;
}

PTTController* QuillvaneApp::makePushToTalk(UserDefaults& defaults)
{
    m_pushToTalkDesktop = std::make_unique<PushToTalkDesktop>(m_audioServer, defaults, *m_usageTelemetry);
    PTTControllerPlatform platform;
    platform.makeAudioCapture = [server = m_audioServer, &defaults](AudioCapture::FailureHandler onFailure) {
        return std::make_unique<PulseAudioCapture>(server, std::move(onFailure), chosenMicrophone(defaults));
    };
    platform.microphone = &m_pushToTalkDesktop->microphone;
    platform.microphones = &m_pushToTalkDesktop->microphones;
    platform.defaults = &defaults;
    platform.keySource = m_pushToTalkDesktop->keys.key.get();
    platform.accessibility = &m_pushToTalkDesktop->accessibilityTrust;
    platform.insertion = &m_pushToTalkDesktop->inserter;
    platform.clipboard = m_pushToTalkDesktop->clipboard.get();
    platform.usage = &m_pushToTalkDesktop->usage;
    platform.announcer = &m_pushToTalkDesktop->announcer;
    platform.replacements = m_textReplacements;
    // The window code attaches the tray and the permissions help once it exists.
    return new PTTController(*m_dictationRecognizers, *m_captureCoordinator, m_historyStore, std::move(platform),
                             this);
}

void QuillvaneApp::wireDelegate()
{
    m_delegate->setDiagnostics(m_diagnostics);
    m_delegate->setUpdater(m_updater);
    m_delegate->setTranscriptionModel(m_transcriptionModel);
    if (m_longFormController)
        m_delegate->setLongFormController(m_longFormController);
    if (m_pushToTalk)
        m_delegate->setPushToTalkController(m_pushToTalk);
}

} // namespace quillvane
