#include "platform/linux/clipboard/DataControlClipboard.h"

#include "platform/linux/wayland/WaylandConnection.h"

#include "protocols/wlr-data-control-unstable-v1-client.h"

#include <QList>
#include <QSocketNotifier>

#include <wayland-client.h>

#include <fcntl.h>
#include <unistd.h>

namespace quillvane {

namespace {

const QList<QByteArray> textTypes{"text/plain;charset=utf-8", "text/plain", "UTF8_STRING", "STRING", "TEXT"};

// Writes the text to one paster's pipe as the pipe takes it, never blocking: a paster
// that stops reading costs nothing but its open pipe.
class PipeWriter final : public QObject {
public:
    PipeWriter(int fd, QByteArray data, QObject* parent)
        : QObject(parent), m_fd(fd), m_data(std::move(data)), m_notifier(fd, QSocketNotifier::Write)
    {
        fcntl(m_fd, F_SETFL, fcntl(m_fd, F_GETFL) | O_NONBLOCK);
        QObject::connect(&m_notifier, &QSocketNotifier::activated, this, &PipeWriter::writeSome);
    }
    ~PipeWriter() override { ::close(m_fd); }

private:
    void writeSome()
    {
        const ssize_t written = ::write(m_fd, m_data.constData() + m_offset, size_t(m_data.size() - m_offset));
        if (written > 0)
            m_offset += written;
        if ((written < 0 && errno != EAGAIN) || m_offset >= m_data.size()) {
            m_notifier.setEnabled(false);
            deleteLater();
        }
    }

    int m_fd;
    QByteArray m_data;
    qsizetype m_offset = 0;
    QSocketNotifier m_notifier;
};

} // namespace

// Our text on the clipboard: its source, and what the compositor has said of it since.
struct DataControlClipboard::Selection : QObject {
    QByteArray text;
    zwlr_data_control_source_v1* source = nullptr;
    bool cancelled = false;

    ~Selection() override
    {
        if (source)
            zwlr_data_control_source_v1_destroy(source);
    }

    static void onSend(void* data, zwlr_data_control_source_v1*, const char*, int32_t fd)
    {
        auto* selection = static_cast<Selection*>(data);
        new PipeWriter(fd, selection->text, selection);
    }
    static void onCancelled(void* data, zwlr_data_control_source_v1*)
    {
        static_cast<Selection*>(data)->cancelled = true;
    }
};

DataControlClipboard::DataControlClipboard(std::unique_ptr<Clipboard> fallback, QString display,
                                           std::chrono::milliseconds answerTimeout)
    : m_fallback(std::move(fallback)), m_display(std::move(display)), m_answerTimeout(answerTimeout)
{
}

DataControlClipboard::~DataControlClipboard()
{
    disconnect();
}

void DataControlClipboard::disconnect()
{
    m_selection.reset();
    if (m_device)
        zwlr_data_control_device_v1_destroy(m_device);
    if (m_manager)
        zwlr_data_control_manager_v1_destroy(m_manager);
    m_device = nullptr;
    m_manager = nullptr;
    m_connection.reset();
}

bool DataControlClipboard::connect()
{
    if (m_connection && !m_connection->isBroken())
        return true;
    disconnect();
    m_connection = WaylandConnection::openNow(m_display, m_answerTimeout);
    if (!m_connection)
        return false;
    m_manager = static_cast<zwlr_data_control_manager_v1*>(
        m_connection->bind(&zwlr_data_control_manager_v1_interface, 1));
    if (!m_manager || !m_connection->seat()) {
        m_offered = false;
        disconnect();
        return false;
    }
    m_device = zwlr_data_control_manager_v1_get_data_device(m_manager, m_connection->seat());
    return true;
}

bool DataControlClipboard::copy(const QString& text)
{
    if (!m_offered || !connect())
        return m_offered ? false : m_fallback && m_fallback->copy(text);
    static const zwlr_data_control_source_v1_listener sourceListener{&Selection::onSend, &Selection::onCancelled};
    auto selection = std::make_unique<Selection>();
    selection->text = text.toUtf8();
    selection->source = zwlr_data_control_manager_v1_create_data_source(m_manager);
    zwlr_data_control_source_v1_add_listener(selection->source, &sourceListener, selection.get());
    for (const QByteArray& type : textTypes)
        zwlr_data_control_source_v1_offer(selection->source, type.constData());
    zwlr_data_control_device_v1_set_selection(m_device, selection->source);
    // Until the compositor has taken it, the user's clipboard stays as it was: the
    // earlier selection (ours or another client's) is only replaced, never cleared.
    if (!m_connection->roundtripNow(m_answerTimeout) || selection->cancelled)
        return false;
    m_selection = std::move(selection);
    return true;
}

} // namespace quillvane
