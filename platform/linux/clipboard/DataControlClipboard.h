#pragma once

#include "dictation/Clipboard.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <memory>

struct zwlr_data_control_device_v1;
struct zwlr_data_control_manager_v1;
struct zwlr_data_control_source_v1;

namespace quillvane {

class WaylandConnection;

// The Wayland session's clipboard through the compositor's data control protocol
// (zwlr_data_control_manager_v1, wlroots compositors), which sets it without a focused
// window of ours: a copy from the tray's menu or after the key lands on the clipboard
// all the same. Serves the text to whoever pastes it until another client takes the
// clipboard. Where the compositor lacks the protocol, copies go to `fallback`.
class DataControlClipboard final : public Clipboard {
public:
    // display: as WaylandConnection takes it; empty for the session's.
    explicit DataControlClipboard(std::unique_ptr<Clipboard> fallback, QString display = {},
                                  std::chrono::milliseconds answerTimeout = std::chrono::milliseconds(1000));
    ~DataControlClipboard() override;

    bool copy(const QString& text) override;

private:
    struct Selection;

    bool connect();
    void disconnect();

    std::unique_ptr<Clipboard> m_fallback;
    QString m_display;
    std::chrono::milliseconds m_answerTimeout;
    bool m_offered = true; // until a connection shows the compositor lacks the protocol
    std::unique_ptr<WaylandConnection> m_connection;
    zwlr_data_control_manager_v1* m_manager = nullptr;
    zwlr_data_control_device_v1* m_device = nullptr;
    std::unique_ptr<Selection> m_selection;
};

} // namespace quillvane
