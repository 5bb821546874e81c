#pragma once

#include <QString>

#include <optional>
#include <utility>
#include <variant>

namespace quillvane {

// The store's own failures. `keychain` carries the secret store's status.
enum class HistoryStorageError { keychain, encryptionFailed, unavailable, transcriptNotFound };

// Failures of the files underneath the store.
enum class HistoryFileError {
    fileSystem,           // the operating system refused; detail names the call and the path
    malformedContainer,   // shorter than nonce plus tag, or a raw-audio frame that does not fit
    authenticationFailed, // wrong key, or the bytes were changed
    encodingFailed,
    decodingFailed,       // not the JSON the history writes
};

struct HistoryError {
    std::variant<HistoryStorageError, HistoryFileError> kind;
    qint32 keychainStatus = 0; // only with HistoryStorageError::keychain
    QString detail;            // for people reading a report, never shown as UI text

    static HistoryError storage(HistoryStorageError error) { return {error, 0, {}}; }
    static HistoryError keychain(qint32 status) { return {HistoryStorageError::keychain, status, {}}; }
    static HistoryError file(HistoryFileError error, QString detail = {})
    {
        return {error, 0, std::move(detail)};
    }

    friend bool operator==(const HistoryError& error, HistoryStorageError kind)
    {
        return error.kind == decltype(error.kind){kind};
    }
    friend bool operator==(const HistoryError& error, HistoryFileError kind)
    {
        return error.kind == decltype(error.kind){kind};
    }
};

// A value or the reason there is none.
template <typename T>
class [[nodiscard]] HistoryResult {
public:
    HistoryResult(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    HistoryResult(HistoryError error) : m_state(std::in_place_index<1>, std::move(error)) {}

    bool hasValue() const { return m_state.index() == 0; }
    explicit operator bool() const { return hasValue(); }

    T& value() & { return std::get<0>(m_state); }
    const T& value() const& { return std::get<0>(m_state); }
    T&& value() && { return std::get<0>(std::move(m_state)); }
    const HistoryError& error() const { return std::get<1>(m_state); }

private:
    std::variant<T, HistoryError> m_state;
};

template <>
class [[nodiscard]] HistoryResult<void> {
public:
    HistoryResult() = default;
    HistoryResult(HistoryError error) : m_error(std::move(error)) {}

    bool hasValue() const { return !m_error; }
    explicit operator bool() const { return hasValue(); }
    const HistoryError& error() const { return *m_error; }

private:
    std::optional<HistoryError> m_error;
};

using HistoryStatus = HistoryResult<void>;

} // namespace quillvane
