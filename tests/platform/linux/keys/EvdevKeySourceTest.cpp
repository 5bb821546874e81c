#include "core/Localization.h"
#include "platform/linux/keys/EvdevKeySource.h"
#include "tests/support/AwaitTask.h"
#include "tests/support/QStringPrinter.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>

#include <fcntl.h>
#include <unistd.h>

using namespace quillvane;
using State = PushToTalkKeySource::State;

namespace {

// Without a readable keyboard the source says so, also when the folder holds files
// that are no input devices.
TEST(EvdevKeySourceTest, NoKeyboardSaysSo)
{
    QTemporaryDir folder;
    QFile notADevice(folder.filePath(QStringLiteral("event0")));
    ASSERT_TRUE(notADevice.open(QIODevice::WriteOnly));
    notADevice.write("not a keyboard");
    notADevice.close();

    EvdevKeySource source(KEY_RIGHTCTRL, folder.path());
    EXPECT_FALSE(source.hasAccess());
    EXPECT_FALSE(awaitTask(source.requestAccess()));
    source.start();
    EXPECT_EQ(source.state(), State::unavailable);
    EXPECT_EQ(source.reason(), localized("ptt.key_reason_no_keyboard"));
}

// A keyboard made through uinput: its key's edges, on the monotonic clock, another key
// pressed while it is held (a shortcut), and its removal while the key is held.
TEST(EvdevKeySourceTest, ReadsAKeyboard)
{
    const int uinput = ::open("/dev/uinput", O_RDWR | O_CLOEXEC);
    if (uinput < 0)
        GTEST_SKIP() << "/dev/uinput cannot be opened here (" << std::strerror(errno)
                     << "): no keyboard can be made to type on";
    libevdev* model = libevdev_new();
    libevdev_set_name(model, "Quillvane test keyboard");
    libevdev_enable_event_type(model, EV_KEY);
    libevdev_enable_event_code(model, EV_KEY, KEY_RIGHTCTRL, nullptr);
    libevdev_enable_event_code(model, EV_KEY, KEY_A, nullptr);
    libevdev_uinput* keyboard = nullptr;
    ASSERT_EQ(libevdev_uinput_create_from_device(model, uinput, &keyboard), 0);
    libevdev_free(model);

    EvdevKeySource source(KEY_RIGHTCTRL);
    ASSERT_TRUE(QTest::qWaitFor([&] { return source.hasAccess(); }, 10000)) << "the new keyboard cannot be read";
    QSignalSpy edges(&source, &PushToTalkKeySource::keyChanged);
    QSignalSpy shortcuts(&source, &PushToTalkKeySource::otherKeyPressed);
    source.start();
    ASSERT_EQ(source.state(), State::listening);
    const auto type = [&](unsigned code, int value) {
        libevdev_uinput_write_event(keyboard, EV_KEY, code, value);
        libevdev_uinput_write_event(keyboard, EV_SYN, SYN_REPORT, 0);
    };
    type(KEY_A, 1);
    type(KEY_A, 0);
    type(KEY_RIGHTCTRL, 1);
    type(KEY_A, 1);
    type(KEY_A, 0);
    type(KEY_RIGHTCTRL, 0);
    type(KEY_RIGHTCTRL, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return edges.count() == 3; }, 10000));
    EXPECT_TRUE(edges.at(0).at(0).toBool());
    EXPECT_FALSE(edges.at(1).at(0).toBool());
    EXPECT_EQ(shortcuts.count(), 1);

    libevdev_uinput_destroy(keyboard);
    ::close(uinput);
    ASSERT_TRUE(QTest::qWaitFor([&] { return source.state() == State::lost; }, 10000));
    EXPECT_EQ(source.reason(), localized("ptt.key_reason_keyboard_removed"));
}

} // namespace
