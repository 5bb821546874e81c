#pragma once

#include <QObject>

#include <memory>

class QQmlApplicationEngine;
class QQuickWindow;

namespace quillvane {

class AppServices;
class Clipboard;
class Colors;
class DesktopNotifier;
class FileChooser;
class KeepsRunningNotice;
class LayerShellSurface;
class LoginItem;
class PortalAppearance;
class StatusAnnouncer;
class ModelSetup;
class PTTCapsulePanelController;
class PTTController;
class QuillvaneApp;
class RootViewModel;
class TrayStatusItem;

// The application's windows, declared from the composition root's services. The
// main window opens at start; closing it leaves the application running.
class QuillvaneWindows : public QObject {
    Q_OBJECT

public:
    explicit QuillvaneWindows(QuillvaneApp& app, QObject* parent = nullptr);
    ~QuillvaneWindows() override;

    // False, with the reason on stderr, when the screens cannot be loaded.
    [[nodiscard]] bool showMainWindow();
    // Started at login: everything a shown window starts (the model load, the key), but
    // the window stays closed where the tray can bring it back; without a tray it shows.
    [[nodiscard]] bool startInTray();
    void bringToFront();

private:
    // The shell's view models, the tray and the permissions help, for the primary.
    void makeShell(PTTController& pushToTalk);
    // The capsule push-to-talk shows over other applications, made and drawn once.
    void prepareCapsule();
    // The main window made, and what its first appearance starts, shown or not.
    [[nodiscard]] bool loadMainWindow();

    QuillvaneApp& m_app;
    // The screens' colours, following the desktop's appearance, before any screen.
    PortalAppearance* m_appearance;
    Colors* m_colors;
    FileChooser* m_fileChooser;
    ModelSetup* m_modelSetup;
    AppServices* m_services;
    QQmlApplicationEngine* m_engine;
    QQuickWindow* m_mainWindow = nullptr;
    RootViewModel* m_shell = nullptr;
    TrayStatusItem* m_tray = nullptr;
    std::unique_ptr<DesktopNotifier> m_notifier;
    std::unique_ptr<LoginItem> m_loginItem;
    KeepsRunningNotice* m_keepsRunningNotice = nullptr;
    // Its window renders through the screens' engine, so it goes before the engine.
    std::unique_ptr<LayerShellSurface> m_capsuleSurface;
    std::unique_ptr<PTTCapsulePanelController> m_capsule;
    // What the long-form screen copies to and speaks through.
    std::unique_ptr<Clipboard> m_clipboard;
    std::unique_ptr<StatusAnnouncer> m_announcer;
};

} // namespace quillvane
