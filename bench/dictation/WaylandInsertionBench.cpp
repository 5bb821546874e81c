// How long a dictated sentence takes to stand whole in another application's field on
// Wayland, per way and application (a GTK 4 entry, Firefox's and Chromium's input): from the call that inserts it to the field's own
// copy showing all of it, under the test session's headless sway; and on GNOME, under a
// headless mutter, into GTK 4 and GTK 3 entries by the application's path (GNOME offers
// no other), and how long mutter takes to start.
//   tools/with-test-services.sh build/bin/quillvane_wayland_insertion_bench
#include "dictation/TextInserter.h"
#include "platform/linux/accessibility/AtSpiAccessibility.h"
#include "platform/linux/wayland/InputMethodTyping.h"
#include "platform/linux/wayland/VirtualKeyboardTyping.h"
#include "tests/platform/linux/accessibility/TextTargetProcess.h"
#include "tests/platform/linux/browsers/BrowserPage.h"
#include "tests/platform/linux/wayland/TypingWays.h"
#include "tests/support/AwaitTask.h"
#include "tests/support/MutterTestSession.h"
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

};

// The process's focused field once it holds `start`, as the inserter finds it.
std::optional<FocusedTextTarget> capture(TextInserter& inserter, Accessibility& bus, qint64 process)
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

std::unique_ptr<Scene> sharedScene;

// GNOME's compositor with one GTK window, the only one, which mutter focuses as it maps.
struct GnomeScene {
    testing::MutterTestSession mutter;
    AtSpiAccessibility bus;
    testing::SessionWays ways{bus, mutter.display(), u"GNOME"_s};
    std::unique_ptr<TextTargetProcess> target;
    TextTargetProcess::Toolkit toolkit{};
};

std::unique_ptr<GnomeScene> sharedGnome;

// One desktop's scene, the other's gone: a window sway focuses says it is active as
// mutter's does.
template <typename Wanted, typename Other>
Wanted& onlyScene(std::unique_ptr<Wanted>& wanted, std::unique_ptr<Other>& other)
{
    other.reset();
    if (!wanted) {
        qputenv("XDG_SESSION_TYPE", "wayland");
        qunsetenv("DISPLAY");
        wanted = std::make_unique<Wanted>();
    }
    return *wanted;
}

Scene& scene()
{
    return onlyScene(sharedScene, sharedGnome);
}

GnomeScene& gnomeScene()
{
    return onlyScene(sharedGnome, sharedScene);
}

// Times each iteration from the call that sends the sentence to the field's own copy of
// the whole of it.
void measure(benchmark::State& state, const std::function<std::optional<FocusedTextTarget>()>& prepare,
             const std::function<bool(const FocusedTextTarget&)>& send, const std::function<bool()>& arrived)
{
    for (auto _ : state) {
        const std::optional<FocusedTextTarget> target = prepare();
        if (!target) {
            state.SkipWithError("the field was not seen focused");
            return;
        }
        QElapsedTimer clock;
        clock.start();
        if (!send(*target) || !QTest::qWaitFor(arrived, 20000)) {
            state.SkipWithError("the sentence did not arrive");
            return;
        }
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
}

// Sends by the way the benchmark's argument names.
std::function<bool(const FocusedTextTarget&)> sendBy(benchmark::State& state)
{
    return [way = Way(state.range(0))](const FocusedTextTarget& target) { return scene().send(way, target); };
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
            return capture(s.inserter, s.bus, s.gtk4->processID());
        },
        sendBy(state), [&s] { return s.gtk4->get(u"entry"_s).text == start + sentence; });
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
        state, [&s, &browser, &field] { return s.page.focusAndCapture(*browser, field); }, sendBy(state),
        [&browser, &field] { return browser->pageCopy(field) == start + sentence; });
}

QString gnomeUnavailableReason()
{
    QString reason = testing::MutterTestSession::unavailableReason();
    if (reason.isEmpty())
        reason = gnomeScene().mutter.failure();
    return reason;
}

void gnomeEntry(benchmark::State& state, TextTargetProcess::Toolkit toolkit)
{
    if (const QString reason = gnomeUnavailableReason(); !reason.isEmpty()) {
        state.SkipWithError(reason.toStdString().c_str());
        return;
    }
    GnomeScene& s = gnomeScene();
    if (!s.target || s.toolkit != toolkit) {
        s.target.reset();
        s.target = std::make_unique<TextTargetProcess>(toolkit, s.mutter.clientEnvironment());
        s.toolkit = toolkit;
    }
    TextTargetProcess& target = *s.target;
    measure(
        state,
        [&s, &target] {
            target.focus(u"entry"_s);
            target.set(u"entry"_s, start);
            target.select(u"entry"_s, start.size(), start.size());
            return capture(s.ways.inserter, s.bus, target.processID());
        },
        [&s](const FocusedTextTarget& field) {
            return awaitTask(s.ways.inserter.insertText(sentence, field, std::nullopt)).kind
                   == InsertionOutcome::Kind::verified;
        },
        [&target] { return target.get(u"entry"_s).text == start + sentence; });
}

// From starting mutter to its socket and D-Bus interfaces being there.
void BM_MutterStart(benchmark::State& state)
{
    if (const QString reason = testing::MutterTestSession::unavailableReason(); !reason.isEmpty()) {
        state.SkipWithError(reason.toStdString().c_str());
        return;
    }
    // Its names on the session bus are one compositor's at a time.
    sharedGnome.reset();
    for (auto _ : state) {
        const testing::MutterTestSession mutter;
        if (!mutter.failure().isEmpty()) {
            state.SkipWithError(mutter.failure().toStdString().c_str());
            return;
        }
        state.SetIterationTime(double(mutter.startupTime().count()) / 1e9);
    }
}

void ways(benchmark::internal::Benchmark* benchmark)
{
    benchmark->ArgName("way")->Arg(int(Way::application))->Arg(int(Way::inputMethod))->Arg(int(Way::virtualKeyboard));
    benchmark->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
}

BENCHMARK(BM_Gtk4Entry)->Apply(ways);
BENCHMARK_CAPTURE(browserInput, FirefoxInput, BrowserProcess::Browser::firefox)->Apply(ways);
BENCHMARK_CAPTURE(browserInput, ChromiumInput, BrowserProcess::Browser::chromium)->Apply(ways);
BENCHMARK_CAPTURE(gnomeEntry, Gtk4Entry, TextTargetProcess::Toolkit::gtk4)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(gnomeEntry, Gtk3Entry, TextTargetProcess::Toolkit::gtk)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_MutterStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
} // namespace quillvane

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    quillvane::sharedScene.reset();
    quillvane::sharedGnome.reset();
    benchmark::Shutdown();
    return 0;
}
