#pragma once

#include "dictation/Accessibility.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QHash>

#include <chrono>
#include <optional>

namespace quillvane {

// The accessibility bus (AT-SPI 2) spoken directly over Qt D-Bus. Every call is sent
// asynchronously with a time limit and awaited on the event loop, so a stopped
// application costs one timeout and never blocks the main thread, and a missing bus is
// an error value, not an abort. Offsets are converted here: GTK and Chromium count code
// points, Qt and Firefox UTF-16 units, and the application's own character count tells
// which; what else toolkits do differently is in AtSpiTextRules.
class AtSpiAccessibility final : public Accessibility {
public:
    explicit AtSpiAccessibility(std::chrono::milliseconds callTimeout = std::chrono::milliseconds(750));
    ~AtSpiAccessibility() override;

    Reply<QList<AccessibleElement>> focusedCandidates() override;
    Reply<ElementFacts> elementFacts(AccessibleElement element) override;
    Reply<qint32> frontmostProcess() override;
    Reply<QString> applicationName(qint32 processID) override;
    Reply<TextState> readText(AccessibleElement element) override;
    Reply<bool> writeText(AccessibleElement element, QString text) override;
    QCoro::Task<Result<void, AccessibilityError>> setCaret(AccessibleElement element, qsizetype utf16Offset) override;
    QCoro::Task<TypingReadiness> typingReadiness() override;
    QCoro::Task<Result<void, AccessibilityError>> typeText(QString piece) override;

private:
    struct Window {
        AccessibleElement element;
        QString application; // bus name
    };
    // The whole text and the factor between the application's offsets and ours.
    struct CountedText {
        QString text;
        bool countsCodePoints = false;
    };

    QCoro::Task<std::optional<QDBusConnection>> connection();
    QCoro::Task<Result<QDBusMessage, AccessibilityError>> call(QDBusMessage message);
    QCoro::Task<Result<QList<AccessibleElement>, AccessibilityError>> children(AccessibleElement element);
    QCoro::Task<QList<quint64>> statesOf(QList<AccessibleElement> elements);
    QCoro::Task<Result<QList<Window>, AccessibilityError>> activeWindows();
    QCoro::Task<std::optional<AccessibleElement>> focusedDescendant(AccessibleElement window);
    QCoro::Task<Result<qint32, AccessibilityError>> processOf(QString busName);
    QCoro::Task<Result<CountedText, AccessibilityError>> countedText(AccessibleElement element);
    QCoro::Task<Result<QString, AccessibilityError>> textUpTo(AccessibleElement element, int end);
    QCoro::Task<bool> isGeckoApplication(QString busName);

    int m_timeoutMs;
    QString m_connectionName;
    bool m_hasConnection = false;
    // Both by unique bus name, which is never reused.
    QHash<QString, qint32> m_processes;
    QHash<QString, bool> m_geckoApplications;
};

} // namespace quillvane
