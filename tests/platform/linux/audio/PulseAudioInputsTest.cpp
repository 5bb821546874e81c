// The microphones as the audio server lists them, followed while sources come and go
// and while the server itself goes and comes back.
#include "platform/linux/audio/PulseAudioConnection.h"
#include "platform/linux/audio/PulseAudioInputs.h"
#include "tests/platform/linux/audio/PrivatePulseServer.h"
#include "tests/support/QStringPrinter.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace quillvane;

namespace {

QStringList idsOf(const std::optional<QList<MicrophoneInput>>& inputs)
{
    QStringList ids;
    for (const MicrophoneInput& input : inputs.value_or(QList<MicrophoneInput>()))
        ids << input.id;
    return ids;
}

// Two microphones besides the speakers and the virtual microphone's feed, whose
// monitors are no microphones.
QStringList devices()
{
    QStringList lines = test::PrivatePulseServer::standardDevices();
    lines << QStringLiteral("load-module module-sine-source source_name=usb_headset "
                            "source_properties=device.description=Headset");
    return lines;
}

bool lists(const PulseAudioInputs& inputs, const QStringList& ids)
{
    return QTest::qWaitFor([&] { return idsOf(inputs.inputs()) == ids; }, 10000);
}

} // namespace

TEST(PulseAudioInputsTest, ListsTheInputsDefaultFirstAndFollowsTheServer)
{
    test::PrivatePulseServer server(devices());
    ASSERT_TRUE(server.isRunning());
    auto connection = std::make_shared<PulseAudioConnection>(QStringLiteral("Quillvane tests"));
    PulseAudioInputs inputs(connection);
    EXPECT_FALSE(inputs.inputs()) << "known before the server was asked";

    inputs.refresh();
    ASSERT_TRUE(lists(inputs, {"quillvane_microphone", "usb_headset"})) << idsOf(inputs.inputs()).join(' ').toStdString();
    EXPECT_EQ(inputs.inputs()->back().name, QStringLiteral("Headset"));

    ASSERT_TRUE(server.pactl({"set-default-source", "usb_headset"}));
    EXPECT_TRUE(lists(inputs, {"usb_headset", "quillvane_microphone"}));

    // With the virtual microphone and the headset gone, only monitors of outputs are left.
    ASSERT_TRUE(server.pactl({"unload-module", "module-remap-source"}));
    ASSERT_TRUE(server.pactl({"unload-module", "module-sine-source"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return inputs.inputs() && inputs.inputs()->isEmpty(); }, 10000))
        << idsOf(inputs.inputs()).join(' ').toStdString();

    QSignalSpy changed(&inputs, &MicrophoneInputs::inputsChanged);
    server.kill();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !inputs.inputs(); }, 10000)) << "still listed with the server gone";
    EXPECT_GE(changed.count(), 1);

    ASSERT_TRUE(server.restart());
    inputs.refresh();
    EXPECT_TRUE(lists(inputs, {"quillvane_microphone", "usb_headset"}));
}
