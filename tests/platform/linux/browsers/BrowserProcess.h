#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <optional>

namespace quillvane::testing {

// Firefox or Chromium showing fields.html, started for the tests with a fresh profile
// in a temporary folder, no network, no first-run dialogs and no updates.
class BrowserProcess {
public:
    enum class Browser { firefox, chromium };
    // Where its window goes: the X server, or the test session's sway as a native
    // Wayland client (Chromium with its Wayland input method support).
    enum class Display { x11, wayland };

    // pagesShown: the browser is asked to put its pages on the accessibility bus, as
    // Firefox does by itself once the desktop's accessibility switch is on and Chromium
    // only with its option. focusedField: the page focuses it by itself.
    explicit BrowserProcess(Browser browser, bool pagesShown = true, const QString& focusedField = {},
                            Display display = Display::x11);
    ~BrowserProcess();
    BrowserProcess(const BrowserProcess&) = delete;
    BrowserProcess& operator=(const BrowserProcess&) = delete;

    // The page has loaded: its window is there.
    bool isReady() const { return !m_window.isEmpty(); }
    bool isRunning() const { return m_process.state() == QProcess::Running; }
    // The process that owns the window, which the accessibility bus knows it by.
    qint64 windowProcessID() const { return m_windowProcessID; }
    // Gives the page's window the keyboard focus.
    bool focusWindow() const;
    // The page's own copy of the field's value, as its input events last left it;
    // none while the title names another field.
    std::optional<QString> pageCopy(const QString& field) const;

private:
    QString title() const;
    void findWindow();

    Display m_display;
    QTemporaryDir m_profile;
    QString m_tag;
    QProcess m_process;
    QString m_window;
    qint64 m_windowProcessID = 0;
};

} // namespace quillvane::testing
