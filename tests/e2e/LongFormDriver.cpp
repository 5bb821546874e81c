// Runs the composition root's services without windows and drives a long-form
// recording from commands on standard input ("pause", "resume", "finish"), one per
// line, reporting on standard output what a person would see:
//   ready | recording | chunk <seconds in the record> | paused | status <text> | ended <phase> <status> | failed <why>
// The only argument names the source: microphone or microphoneAndMacAudio.
#include "app/QuillvaneApp.h"
#include "core/Bundle.h"
#include "core/Paths.h"
#include "core/UserDefaults.h"
#include "engine/service/TranscriptionModel.h"
#include "history/TranscriptHistoryStore.h"
#include "longform/LongFormCaptureController.h"
#include "platform/linux/processes/ProcRunningProcesses.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

using namespace quillvane;
using Phase = LongFormCaptureController::Phase;

namespace {

void report(const QString& line)
{
    std::fprintf(stdout, "%s\n", qPrintable(line));
    std::fflush(stdout);
}

// A chunk counts once its text is in the record on disk: one line per chunk, with the
// record's duration then.
void followRecord(const TranscriptHistoryStore& history, const LongFormCaptureController& controller)
{
    QObject::connect(&history, &TranscriptHistoryStore::transcriptsChanged, &controller, [&history, &controller] {
        static qsizetype reportedText = 0;
        for (const SavedTranscript& record : history.transcripts()) {
            if (record.id == controller.savedTranscriptID() && record.text.size() > reportedText) {
                reportedText = record.text.size();
                report(QStringLiteral("chunk %1").arg(record.durationSeconds.value_or(0)));
            }
        }
    });
}

void follow(LongFormCaptureController& controller)
{
    QObject::connect(&controller, &LongFormCaptureController::phaseChanged, &controller, [&controller] {
        if (controller.phase() == Phase::recording)
            report(QStringLiteral("recording"));
    });
    QObject::connect(&controller, &LongFormCaptureController::transcriptionEnded, &controller, [&controller] {
        report(QStringLiteral("ended %1 %2")
                   .arg(controller.phase() == Phase::completed ? "completed" : "incomplete", controller.status()));
    });
    QObject::connect(&controller, &LongFormCaptureController::statusChanged, &controller,
                     [&controller] { report(QStringLiteral("status %1").arg(controller.status())); });
    QObject::connect(&controller, &LongFormCaptureController::isSystemCaptureTransitioningChanged, &controller,
                     [&controller] {
                         if (!controller.isSystemCaptureTransitioning() && controller.phase() == Phase::paused)
                             report(QStringLiteral("paused"));
                     });
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const bool withSystemAudio = argc > 1 && QByteArray(argv[1]) == "microphoneAndMacAudio";

    const auto runtime = paths::privateRuntimeDirectory(Bundle::main().applicationIdentifier());
    if (!runtime) {
        report(QStringLiteral("failed %1").arg(runtime.error().description));
        return 1;
    }
    ProcRunningProcesses processes;
    QuillvaneApp root(Bundle::main(), runtime.value(), processes, UserDefaults::standard());
    LongFormCaptureController* controller = root.longFormController();
    if (!controller) {
        report(QStringLiteral("failed not the primary"));
        return 1;
    }
    follow(*controller);
    followRecord(*root.historyStore(), *controller);
    controller->selectSource(withSystemAudio ? LongFormCaptureController::Source::microphoneAndMacAudio
                                             : LongFormCaptureController::Source::microphone);

    // The history reads its key without blocking: a start before it is usable could not
    // keep the record, so the recording begins once the model and the history are both in.
    TranscriptHistoryStore& history = *root.historyStore();
    bool started = false;
    const auto startWhenReady = [&] {
        if (started || !root.transcriptionModel().isReady() || !history.isUsable())
            return;
        started = true;
        report(QStringLiteral("ready"));
        controller->start();
    };
    QObject::connect(&root.transcriptionModel(), &TranscriptionModel::engineChanged, controller, startWhenReady);
    QObject::connect(&history, &TranscriptHistoryStore::isUsableChanged, controller, startWhenReady);
    QObject::connect(&root.transcriptionModel(), &TranscriptionModel::statusChanged, controller, [&root] {
        if (!root.transcriptionModel().isLoading() && !root.transcriptionModel().isReady())
            report(QStringLiteral("failed %1").arg(root.transcriptionModel().status()));
    });
    root.transcriptionModel().loadModelIfNeeded();

    // Read straight from the descriptor: a buffered stream would wait for more than a line.
    QSocketNotifier commands(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&commands, &QSocketNotifier::activated, controller, [&] {
        char buffer[256];
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count <= 0) {
            commands.setEnabled(false);
            return;
        }
        pending.append(buffer, count);
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            const QByteArray command = pending.left(end).trimmed();
            pending.remove(0, end + 1);
            if (command == "pause")
                controller->pause();
            else if (command == "resume")
                controller->resume();
            else if (command == "finish")
                controller->finish();
        }
    });
    // Quits once the recording has ended and its record is written.
    QObject::connect(controller, &LongFormCaptureController::transcriptionEnded, &application,
                     [] { QTimer::singleShot(0, qApp, &QCoreApplication::quit); });
    return application.exec();
}
