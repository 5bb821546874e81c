#include "platform/linux/wayland/LayerShellSurface.h"

#include "protocols/wlr-layer-shell-unstable-v1-client.h"

#include <QSocketNotifier>

#include <algorithm>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

namespace quillvane {

namespace {

constexpr uint32_t kCompositorVersion = 4;
constexpr uint32_t kLayerShellVersion = 1;

// A shared-memory file holding the picture, in the compositor's ARGB8888: premultiplied
// 32-bit pixels in native byte order, as QImage's ARGB32_Premultiplied keeps them.
wl_buffer* makeBuffer(wl_shm* shm, const QImage& image)
{
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int stride = int(pixels.bytesPerLine());
    const int size = stride * pixels.height();
    const int file = ::memfd_create("quillvane-capsule", MFD_CLOEXEC);
    if (file < 0)
        return nullptr;
    wl_buffer* buffer = nullptr;
    if (::ftruncate(file, size) == 0) {
        void* memory = ::mmap(nullptr, size_t(size), PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
        if (memory != MAP_FAILED) {
            std::memcpy(memory, pixels.constBits(), size_t(size));
            ::munmap(memory, size_t(size));
            wl_shm_pool* pool = wl_shm_create_pool(shm, file, size);
            buffer = wl_shm_pool_create_buffer(pool, 0, pixels.width(), pixels.height(), stride, WL_SHM_FORMAT_ARGB8888);
            wl_shm_pool_destroy(pool);
        }
    }
    ::close(file);
    return buffer;
}

} // namespace

LayerShellSurface::LayerShellSurface(QString nameSpace, QObject* parent)
    : QObject(parent)
    , m_nameSpace(std::move(nameSpace))
    , m_display(wl_display_connect(nullptr))
{
    static const wl_registry_listener listener{&LayerShellSurface::onGlobal, &LayerShellSurface::onGlobalRemoved};
    if (!m_display)
        return;
    m_registry = wl_display_get_registry(m_display);
    wl_registry_add_listener(m_registry, &listener, this);
    // The globals arrive in answer to the registry; one round trip, once, at start.
    wl_display_roundtrip(m_display);
    m_events = std::make_unique<QSocketNotifier>(wl_display_get_fd(m_display), QSocketNotifier::Read);
    connect(m_events.get(), &QSocketNotifier::activated, this, &LayerShellSurface::dispatch);
}

LayerShellSurface::~LayerShellSurface()
{
    withdraw();
    m_events.reset();
    if (m_layerShell)
        zwlr_layer_shell_v1_destroy(m_layerShell);
    if (m_shm)
        wl_shm_destroy(m_shm);
    if (m_compositor)
        wl_compositor_destroy(m_compositor);
    if (m_registry)
        wl_registry_destroy(m_registry);
    if (m_display)
        wl_display_disconnect(m_display);
}

void LayerShellSurface::onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
                                 uint32_t version)
{
    auto* self = static_cast<LayerShellSurface*>(data);
    const auto bind = [&](const wl_interface* wanted, uint32_t ours) {
        return wl_registry_bind(registry, name, wanted, std::min(version, ours));
    };
    if (std::strcmp(interface, wl_compositor_interface.name) == 0)
        self->m_compositor = static_cast<wl_compositor*>(bind(&wl_compositor_interface, kCompositorVersion));
    else if (std::strcmp(interface, wl_shm_interface.name) == 0)
        self->m_shm = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
    else if (std::strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0)
        self->m_layerShell = static_cast<zwlr_layer_shell_v1*>(bind(&zwlr_layer_shell_v1_interface, kLayerShellVersion));
}

bool LayerShellSurface::present(const QImage& image, int bottomMargin)
{
    if (!isOffered() || image.isNull())
        return false;
    if ((!m_layerSurface || bottomMargin != m_bottomMargin) && !makeSurface(image.size(), bottomMargin))
        return false;
    if (image.size() != m_size) {
        m_size = image.size();
        zwlr_layer_surface_v1_set_size(m_layerSurface, uint32_t(m_size.width()), uint32_t(m_size.height()));
    }
    if (m_isConfigured)
        attach(image);
    else
        m_pending = image;
    flush();
    return true;
}

void LayerShellSurface::withdraw()
{
    if (m_layerSurface)
        zwlr_layer_surface_v1_destroy(m_layerSurface);
    if (m_surface)
        wl_surface_destroy(m_surface);
    m_layerSurface = nullptr;
    m_surface = nullptr;
    m_isConfigured = false;
    m_pending = {};
    flush();
}

// A new surface for each showing: the compositor places a layer surface when it is
// first committed, on the output that has the focus then.
bool LayerShellSurface::makeSurface(QSize size, int bottomMargin)
{
    static const zwlr_layer_surface_v1_listener listener{&LayerShellSurface::onConfigure, &LayerShellSurface::onClosed};
    withdraw();
    m_surface = wl_compositor_create_surface(m_compositor);
    m_layerSurface = zwlr_layer_shell_v1_get_layer_surface(m_layerShell, m_surface, nullptr,
                                                           ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY,
                                                           m_nameSpace.toUtf8().constData());
    if (!m_surface || !m_layerSurface)
        return false;
    zwlr_layer_surface_v1_add_listener(m_layerSurface, &listener, this);
    m_size = size;
    m_bottomMargin = bottomMargin;
    zwlr_layer_surface_v1_set_size(m_layerSurface, uint32_t(size.width()), uint32_t(size.height()));
    zwlr_layer_surface_v1_set_anchor(m_layerSurface, ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM);
    zwlr_layer_surface_v1_set_margin(m_layerSurface, 0, 0, bottomMargin, 0);
    zwlr_layer_surface_v1_set_keyboard_interactivity(m_layerSurface,
                                                     ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
    // Clicks go through to the window below.
    wl_region* nowhere = wl_compositor_create_region(m_compositor);
    wl_surface_set_input_region(m_surface, nowhere);
    wl_region_destroy(nowhere);
    wl_surface_commit(m_surface);
    return true;
}

void LayerShellSurface::onConfigure(void* data, zwlr_layer_surface_v1* surface, uint32_t serial, uint32_t, uint32_t)
{
    auto* self = static_cast<LayerShellSurface*>(data);
    zwlr_layer_surface_v1_ack_configure(surface, serial);
    self->m_isConfigured = true;
    if (!self->m_pending.isNull())
        self->attach(std::exchange(self->m_pending, QImage()));
}

void LayerShellSurface::onClosed(void* data, zwlr_layer_surface_v1*)
{
    // The compositor took the surface away (its output went); the next show makes another.
    static_cast<LayerShellSurface*>(data)->withdraw();
}

void LayerShellSurface::onBufferReleased(void*, wl_buffer* buffer)
{
    wl_buffer_destroy(buffer);
}

void LayerShellSurface::attach(const QImage& image)
{
    static const wl_buffer_listener listener{&LayerShellSurface::onBufferReleased};
    wl_buffer* buffer = makeBuffer(m_shm, image);
    if (!buffer)
        return;
    wl_buffer_add_listener(buffer, &listener, nullptr);
    wl_surface_attach(m_surface, buffer, 0, 0);
    wl_surface_damage(m_surface, 0, 0, image.width(), image.height());
    wl_surface_commit(m_surface);
}

void LayerShellSurface::dispatch()
{
    if (wl_display_prepare_read(m_display) == 0)
        wl_display_read_events(m_display);
    wl_display_dispatch_pending(m_display);
    flush();
}

void LayerShellSurface::flush()
{
    if (m_display)
        wl_display_flush(m_display);
}

} // namespace quillvane
