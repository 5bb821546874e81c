#pragma once

#include "core/CapsuleSurface.h"

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

#include <memory>

struct wl_buffer;
struct wl_compositor;
struct wl_display;
struct wl_registry;
struct wl_shm;
struct wl_surface;
struct zwlr_layer_shell_v1;
struct zwlr_layer_surface_v1;
class QSocketNotifier;

namespace quillvane {

// A layer-shell surface (zwlr_layer_shell_v1) on a connection of its own to the
// session's compositor: in the overlay layer, anchored to the bottom edge, without
// keyboard interactivity and with an empty input region, so it stays above every window
// and the focused window keeps the keyboard and the pointer. wlroots compositors (sway,
// Hyprland, river, labwc) and KDE offer the protocol; GNOME does not.
class LayerShellSurface : public QObject, public CapsuleSurface {
    Q_OBJECT

public:
    // Connects to the compositor of WAYLAND_DISPLAY; nameSpace names the surface for the
    // compositor's rules.
    explicit LayerShellSurface(QString nameSpace, QObject* parent = nullptr);
    ~LayerShellSurface() override;

    // Whether the compositor offers the layer shell (and shared-memory buffers).
    bool isOffered() const { return m_layerShell && m_shm && m_compositor; }

    bool present(const QImage& image, int bottomMargin) override;
    void withdraw() override;

private:
    static void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version);
    static void onGlobalRemoved(void*, wl_registry*, uint32_t) {}
    static void onConfigure(void* data, zwlr_layer_surface_v1* surface, uint32_t serial, uint32_t width, uint32_t height);
    static void onClosed(void* data, zwlr_layer_surface_v1* surface);
    static void onBufferReleased(void*, wl_buffer* buffer);

    bool makeSurface(QSize size, int bottomMargin);
    void attach(const QImage& image);
    void dispatch();
    void flush();

    QString m_nameSpace;
    wl_display* m_display = nullptr;
    wl_registry* m_registry = nullptr;
    wl_compositor* m_compositor = nullptr;
    wl_shm* m_shm = nullptr;
    zwlr_layer_shell_v1* m_layerShell = nullptr;
    wl_surface* m_surface = nullptr;
    zwlr_layer_surface_v1* m_layerSurface = nullptr;
    std::unique_ptr<QSocketNotifier> m_events;
    bool m_isConfigured = false;
    QSize m_size;
    int m_bottomMargin = 0;
    // The picture waiting for the compositor's first configure.
    QImage m_pending;
};

} // namespace quillvane
