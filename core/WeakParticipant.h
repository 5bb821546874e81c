#pragma once

#include <QObject>
#include <QPointer>

namespace quillvane {

// A weak hold on a QObject service through one of its interfaces: the interface is
// reachable only while the object lives.
template <typename Interface>
class WeakParticipant {
public:
    WeakParticipant() = default;
    template <typename Service>
    WeakParticipant(Service* service) // NOLINT(google-explicit-constructor): a hold is a pointer
        : m_object(service)
        , m_interface(service)
    {
    }

    Interface* get() const { return m_object ? m_interface : nullptr; }
    explicit operator bool() const { return get() != nullptr; }

private:
    QPointer<QObject> m_object;
    Interface* m_interface = nullptr;
};

} // namespace quillvane
