// Speed of the history screen's list on this machine, 10 000 transcripts of 500
// characters: one keystroke in the search field (filter and model update, budget
// 50 ms), and the same keystroke until the list's next frame has been rendered
// offscreen; and the update after a recording rewrites its record.
#include "core/UserDefaults.h"
#include "history/EncryptedHistoryFiles.h"
#include "history/TranscriptHistoryStore.h"
#include "ui/HistoryListModel.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace quillvane;

namespace {

constexpr int transcriptCount = 10000;
constexpr int transcriptLength = 500;

// Varied everyday text with accents, so that a search matches some records, not all.
QString transcriptText(int index)
{
    static const QStringList words = {
        QStringLiteral("café"),    QStringLiteral("meeting"), QStringLiteral("Thursday"), QStringLiteral("notes"),
        QStringLiteral("résumé"),  QStringLiteral("budget"),  QStringLiteral("follow"),   QStringLiteral("naïve"),
        QStringLiteral("project"), QStringLiteral("garden"),  QStringLiteral("über"),     QStringLiteral("review"),
        QStringLiteral("deadline"), QStringLiteral("kitchen"), QStringLiteral("Zoë"),     QStringLiteral("invoice"),
    };
    QString text = QStringLiteral("Entry %1: ").arg(index);
    quint32 state = quint32(index) * 2654435761u + 1;
    while (text.size() < transcriptLength) {
        state = state * 1664525u + 1013904223u;
        text += words[int(state >> 28)] + QLatin1Char(' ');
    }
    text.truncate(transcriptLength);
    return text;
}

struct FilledHistory {
    QTemporaryDir directory;
    UserDefaults defaults{directory.path() + QStringLiteral("/defaults.json")};
    HistoryStoreEnvironment environment;
    std::unique_ptr<TranscriptHistoryStore> store;
    HistoryListModel model;

    FilledHistory()
    {
        environment.storageDirectory = directory.path() + QStringLiteral("/Quillvane");
        environment.encryptionKey = SymmetricKey::generate();
        QList<SavedTranscript> transcripts;
        const HistoryDate now = SystemHistoryClock().now();
        for (int index = 0; index < transcriptCount; ++index)
            transcripts.append({QUuid::createUuid(), now.addingSeconds(-index * 200.0), TranscriptSource::pushToTalk,
                                std::nullopt, std::nullopt, transcriptText(index), TranscriptStatus::completed});
        EncryptedHistoryFiles files(*environment.storageDirectory, environment.fileSystem,
                                    std::make_shared<HistoryKeychain>(environment.encryptionKey, nullptr, QString()));
        if (!files.writeTranscripts(transcripts))
            qFatal("could not write the benchmark history");
        store = std::make_unique<TranscriptHistoryStore>(defaults, environment);
        if (store->transcripts().size() != transcriptCount)
            qFatal("the benchmark history did not load");
        model.setStore(store.get());
    }
};

// The prefixes of what a person types, typed again and again.
const QStringList typed = [] {
    QStringList prefixes;
    for (const QString& query : {QStringLiteral("cafe meeting"), QStringLiteral("RESUME"), QStringLiteral("entry 12")})
        for (int length = 1; length <= query.size(); ++length)
            prefixes.append(query.left(length));
    return prefixes;
}();

void BM_SearchKeystroke(benchmark::State& state)
{
    FilledHistory history;
    qsizetype next = 0;
    qint64 shown = 0;
    for (auto _ : state) {
        history.model.setSearchText(typed[next++ % typed.size()]);
        shown += history.model.rowCount();
    }
    state.counters["rows_shown"] = benchmark::Counter(double(shown), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond)->MinTime(2);

// A recording rewrites its record once per chunk; the list reads the store again and
// folds only what changed.
void BM_StoreChangeAfterAChunk(benchmark::State& state)
{
    FilledHistory history;
    const QUuid edited = history.store->transcripts().first().id;
    int chunk = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString text = transcriptText(++chunk);
        state.ResumeTiming();
        if (!history.store->updateTranscript(edited, text))
            state.SkipWithError("the store refused the update");
    }
}
BENCHMARK(BM_StoreChangeAfterAChunk)->Unit(benchmark::kMillisecond)->MinTime(2);

// The list as the screen shows it, in a window rendered offscreen by the software
// scene graph: the time from the keystroke until its frame is rendered.
void BM_SearchKeystrokeToFrame(benchmark::State& state)
{
    FilledHistory history;
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        Window {
            width: 900; height: 700; visible: true
            property alias model: list.model
            ListView {
                id: list
                anchors.fill: parent
                section.property: "dayTitle"
                section.delegate: Text { required property string section; text: section; height: 28 }
                delegate: Column {
                    required property string text
                    required property string dateTimeText
                    width: ListView.view.width
                    Text { text: parent.dateTimeText }
                    Text { width: parent.width; text: parent.text; textFormat: Text.PlainText; wrapMode: Text.Wrap }
                }
            }
        })", QUrl());
    std::unique_ptr<QObject> root(component.create());
    auto* window = qobject_cast<QQuickWindow*>(root.get());
    if (!window)
        qFatal("%s", qPrintable(component.errorString()));
    window->setProperty("model", QVariant::fromValue(&history.model));
    bool rendered = false;
    QObject::connect(window, &QQuickWindow::afterRendering, window, [&rendered] { rendered = true; },
                     Qt::DirectConnection);
    auto awaitFrame = [&] {
        rendered = false;
        window->update();
        while (!rendered)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    };
    awaitFrame();
    qsizetype next = 0;
    for (auto _ : state) {
        history.model.setSearchText(typed[next++ % typed.size()]);
        awaitFrame();
    }
}
BENCHMARK(BM_SearchKeystrokeToFrame)->Unit(benchmark::kMillisecond)->MinTime(2);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
