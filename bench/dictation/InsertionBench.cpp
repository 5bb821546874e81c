// How long a verified insertion into another application's field takes, and how fast
// typing goes, against real GTK 3 and Qt Widgets windows on the accessibility bus.
//   tools/with-test-services.sh build/bin/quillvane_insertion_bench
#include "dictation/TextInserter.h"
#include "platform/linux/accessibility/AtSpiAccessibility.h"
#include "tests/platform/linux/accessibility/TextTargetProcess.h"
#include "tests/support/AwaitTask.h"

#include <QCoreApplication>
#include <QCoro/QCoroTimer>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace quillvane {
namespace {

using testing::TextTargetProcess;
using Toolkit = TextTargetProcess::Toolkit;
using namespace std::chrono_literals;

struct Scene;
// Made on first use and gone before the application, which its processes need.
std::unique_ptr<Scene> sharedScene;

struct Scene {
    AtSpiAccessibility bus;
    TextInserter inserter{&bus, qint32(QCoreApplication::applicationPid())};
    std::map<Toolkit, std::unique_ptr<TextTargetProcess>> targets;

    TextTargetProcess& target(Toolkit toolkit)
    {
        auto& target = targets[toolkit];
        if (!target || !target->isRunning())
            target = std::make_unique<TextTargetProcess>(toolkit);
        return *target;
    }

    std::optional<FocusedTextTarget> focus(Toolkit toolkit, const QString& field)
    {
        TextTargetProcess& process = target(toolkit);
        process.focus(field);
        for (int attempt = 0; attempt < 200; ++attempt) {
            auto captured = awaitTask(inserter.inspectFocusedTarget()).target;
            if (captured && captured->processID == process.processID())
                return captured;
            QCoro::waitFor(QCoro::sleepFor(50ms));
        }
        return std::nullopt;
    }
};


Scene& scene()
{
    if (!sharedScene)
        sharedScene = std::make_unique<Scene>();
    return *sharedScene;
}

bool servicesRunning(benchmark::State& state)
{
    if (!qEnvironmentVariableIsEmpty("QUILLVANE_TEST_SERVICES"))
        return true;
    state.SkipWithError("run under tools/with-test-services.sh");
    return false;
}

// Fills `count` characters from `alphabet`, wrapping round.
QString textOf(const QString& alphabet, int count)
{
    const QList<uint> characters = alphabet.toUcs4();
    QList<uint> text;
    for (int i = 0; i < count; ++i)
        text.append(characters[i % characters.size()]);
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(text.constData()), text.size());
}

// The inspection at key-down: the focused field of the application in front, its facts
// and whether its text can be read.
void inspection(benchmark::State& state, Toolkit toolkit)
{
    if (!servicesRunning(state))
        return;
    if (!scene().focus(toolkit, QStringLiteral("textview"))) {
        state.SkipWithError("the field never had the focus");
        return;
    }
    for (auto _ : state) {
        if (!awaitTask(scene().inserter.inspectFocusedTarget()).target) {
            state.SkipWithError("no target");
            return;
        }
    }
}

// Replaces a field's text with 500 characters: inspection again, read, write, read back,
// caret.
void verifiedInsertion(benchmark::State& state, Toolkit toolkit)
{
    if (!servicesRunning(state))
        return;
    const QString text = textOf(QStringLiteral("The quick brown fox jumps over the lazy dog. "), 500);
    const auto captured = scene().focus(toolkit, QStringLiteral("entry"));
    if (!captured) {
        state.SkipWithError("the field never had the focus");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        scene().target(toolkit).set(QStringLiteral("entry"), QString());
        state.ResumeTiming();
        const InsertionOutcome outcome = awaitTask(scene().inserter.insertText(text, *captured, std::nullopt));
        if (outcome.kind != InsertionOutcome::Kind::verified) {
            state.SkipWithError("the insertion was not verified");
            return;
        }
    }
}

// Types into a field that ignores accessible writes, read back at the end; counts the
// characters per second and how often the result read back exactly.
void typing(benchmark::State& state, Toolkit toolkit, const QString& alphabet, int characters)
{
    if (!servicesRunning(state))
        return;
    const QString text = textOf(alphabet, characters);
    const auto captured = scene().focus(toolkit, QStringLiteral("ignoring"));
    if (!captured) {
        state.SkipWithError("the field never had the focus");
        return;
    }
    int exact = 0;
    for (auto _ : state) {
        state.PauseTiming();
        scene().target(toolkit).set(QStringLiteral("ignoring"), QString());
        state.ResumeTiming();
        const InsertionOutcome outcome = awaitTask(scene().inserter.insertText(text, *captured, std::nullopt));
        exact += outcome.kind == InsertionOutcome::Kind::verified;
    }
    state.counters["chars_per_second"] =
        benchmark::Counter(double(characters) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["exact"] = benchmark::Counter(double(exact) / double(state.iterations()));
}

const QString ascii = QStringLiteral("Typing goes key by key, 20 to a chunk. ");
const QString nonAscii = QStringLiteral("éüßñçøå中文😀שלוםمرحبا");

BENCHMARK_CAPTURE(inspection, Gtk, Toolkit::gtk)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(inspection, Qt, Toolkit::qt)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(verifiedInsertion, Gtk, Toolkit::gtk)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(verifiedInsertion, Qt, Toolkit::qt)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(typing, GtkAscii, Toolkit::gtk, ascii, 200)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK_CAPTURE(typing, QtAscii, Toolkit::qt, ascii, 200)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK_CAPTURE(typing, GtkNonAscii, Toolkit::gtk, nonAscii, 60)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK_CAPTURE(typing, QtNonAscii, Toolkit::qt, nonAscii, 60)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

} // namespace
} // namespace quillvane

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    quillvane::sharedScene.reset();
    return 0;
}
