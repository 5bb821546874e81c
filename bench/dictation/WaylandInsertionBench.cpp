// How long a dictated sentence takes to stand whole in another application's field on
// Wayland, per way and application (a GTK 4 entry, Firefox's and Chromium's input): from the call that inserts it to the field's own
// copy showing all of it, under the test session's headless sway.
//   tools/with-test-services.sh build/bin/quillvane_wayland_insertion_bench
#include "dictation/TextInserter.h"
#include "platform/linux/accessibility/AtSpiAccessibility.h"
#include "platform/linux/wayland/InputMethodTyping.h"
#include "platform/linux/wayland/VirtualKeyboardTyping.h"
#include "tests/platform/linux/accessibility/TextTargetProcess.h"
#include "tests/platform/linux/browsers/BrowserPage.h"
#include "tests/support/AwaitTask.h"
#include "tests/support/WaylandTestSession.h"

#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTest>

#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <memory>

namespace quillvane {
namespace {

using testing::BrowserProcess;
using testing::TextTargetProcess;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
namespace session = testing::wayland;

const QString sentence = u" The quick brown fox jumps over the lazy dog, café and 中文."_s;
const QString start = u"ab"_s;

enum class Way { application, inputMethod, virtualKeyboard };

struct Scene {
    AtSpiAccessibility bus;
    InputMethodTyping inputMethod{session::display()};
    VirtualKeyboardTyping keyboard{session::display()};
    TextInserter inserter{&bus, qint32(QCoreApplication::applicationPid()), {},
                          SessionTyping{{&inputMethod, &keyboard}, u"sway"_s}};
    std::unique_ptr<TextTargetProcess> gtk4;
    std::map<BrowserProcess::Browser, std::unique_ptr<BrowserProcess>> browsers;
    testing::BrowserPage page{bus, inserter};

    // Sends the sentence by one way; true when it went.
    bool send(Way way, const FocusedTextTarget& target)
    {
        if (way == Way::application)
            return awaitTask(inserter.insertText(sentence, target, std::nullopt)).kind
                   == InsertionOutcome::Kind::verified;
        FocusTyping& typing = way == Way::inputMethod ? static_cast<FocusTyping&>(inputMethod) : keyboard;
        return awaitTask(typing.type(sentence)).hasValue();
    }

    std::optional<FocusedTextTarget> capture(qint64 process)
    {
        for (QDeadlineTimer deadline(30s); !deadline.hasExpired();) {
            auto captured = awaitTask(inserter.inspectFocusedTarget()).target;
            if (captured && captured->processID == process) {
                const auto read = awaitTask(bus.readText(captured->element));
                if (read && read.value().text == start)
                    return captured;
            }
            QCoro::waitFor(QCoro::sleepFor(20ms));
        }
        return std::nullopt;
    }
};

std::unique_ptr<Scene> sharedScene;

Scene& scene()
{
    if (!sharedScene) {
        qputenv("XDG_SESSION_TYPE", "wayland");
        qunsetenv("DISPLAY");
        sharedScene = std::make_unique<Scene>();
    }
    return *sharedScene;
}

// Times each iteration from the call to the field's own copy of the whole sentence.
void measure(benchmark::State& state, const std::function<std::optional<FocusedTextTarget>()>& prepare,
             const std::function<bool()>& arrived)
{
    const auto way = Way(state.range(0));
    for (auto _ : state) {
        const std::optional<FocusedTextTarget> target = prepare();
        if (!target) {
            state.SkipWithError("the field was not seen focused");
            return;
        }
        QElapsedTimer clock;
        clock.start();
        if (!scene().send(way, *target) || !QTest::qWaitFor(arrived, 20000)) {
            state.SkipWithError("the sentence did not arrive");
            return;
        }
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
}

void BM_Gtk4Entry(benchmark::State& state)
{
    if (!session::unavailableReason().isEmpty()) {
        state.SkipWithError("needs the Wayland session of tools/with-test-services.sh");
        return;
    }
    Scene& s = scene();
    if (!s.gtk4)
        s.gtk4 = std::make_unique<TextTargetProcess>(TextTargetProcess::Toolkit::gtk4, session::clientEnvironment());
    measure(
        state,
        [&s] {
            session::swayCommand(u"[pid=%1] focus"_s.arg(s.gtk4->processID()));
            s.gtk4->focus(u"entry"_s);
            s.gtk4->set(u"entry"_s, start);
            s.gtk4->select(u"entry"_s, start.size(), start.size());
            return s.capture(s.gtk4->processID());
        },
        [&s] { return s.gtk4->get(u"entry"_s).text == start + sentence; });
}

void browserInput(benchmark::State& state, BrowserProcess::Browser kind)
{
    if (!session::unavailableReason().isEmpty()) {
        state.SkipWithError("needs the Wayland session of tools/with-test-services.sh");
        return;
    }
    Scene& s = scene();
    auto& browser = s.browsers[kind];
    if (!browser)
        browser = std::make_unique<BrowserProcess>(kind, true, QString(), BrowserProcess::Display::wayland);
    if (!browser->focusWindow() || !s.page.find(*browser)) {
        state.SkipWithError("the browser did not show its page on the accessibility bus");
        return;
    }
    const QString field = testing::BrowserPage::fields.constFirst();
    measure(
        state, [&s, &browser, &field] { return s.page.focusAndCapture(*browser, field); },
        [&browser, &field] { return browser->pageCopy(field) == start + sentence; });
}

void ways(benchmark::internal::Benchmark* benchmark)
{
    benchmark->ArgName("way")->Arg(int(Way::application))->Arg(int(Way::inputMethod))->Arg(int(Way::virtualKeyboard));
    benchmark->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
}

BENCHMARK(BM_Gtk4Entry)->Apply(ways);
BENCHMARK_CAPTURE(browserInput, FirefoxInput, BrowserProcess::Browser::firefox)->Apply(ways);
BENCHMARK_CAPTURE(browserInput, ChromiumInput, BrowserProcess::Browser::chromium)->Apply(ways);

} // namespace
} // namespace quillvane

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    quillvane::sharedScene.reset();
    benchmark::Shutdown();
    return 0;
}
