#pragma once

#include "core/Result.h"

#include <QString>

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

// The history reports every failure as a HistoryError.
template <typename T>
using HistoryResult = Result<T, HistoryError>;
using HistoryStatus = HistoryResult<void>;

} // namespace quillvane
