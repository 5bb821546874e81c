#pragma once

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace quillvane {

// A value or the typed error that prevented it: how operations report failure
// instead of throwing. Result<void, E> is the form for operations with no value.
template <typename T, typename E>
class [[nodiscard]] Result {
    static_assert(!std::is_same_v<T, E>, "value and error types must differ");

public:
    Result(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    Result(E error) : m_state(std::in_place_index<1>, std::move(error)) {}

    [[nodiscard]] bool hasValue() const { return m_state.index() == 0; }
    [[nodiscard]] explicit operator bool() const { return hasValue(); }

    // Only valid when hasValue().
    [[nodiscard]] T& value() & { return std::get<0>(m_state); }
    [[nodiscard]] const T& value() const& { return std::get<0>(m_state); }
    [[nodiscard]] T&& value() && { return std::get<0>(std::move(m_state)); }
    // Only valid when !hasValue().
    [[nodiscard]] const E& error() const { return std::get<1>(m_state); }

private:
    std::variant<T, E> m_state;
};

template <typename E>
class [[nodiscard]] Result<void, E> {
public:
    // Success.
    Result() = default;
    Result(E error) : m_error(std::move(error)) {}

    [[nodiscard]] bool hasValue() const { return !m_error; }
    [[nodiscard]] explicit operator bool() const { return hasValue(); }
    // Only valid when !hasValue().
    [[nodiscard]] const E& error() const { return *m_error; }

private:
    std::optional<E> m_error;
};

} // namespace quillvane
