#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest>

Q_IMPORT_QML_PLUGIN(QuillvanePlugin)

// The screens' QML components under Qt Quick Test, from the application's own module.
class QuillvaneQuickTestSetup : public QObject {
    Q_OBJECT

public slots:
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        // Qt 6.4 does not look for modules in the resources' /qt/qml by itself.
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    }
};

QUICK_TEST_MAIN_WITH_SETUP(quillvane_quick_tests, QuillvaneQuickTestSetup)

#include "QuickTestMain.moc"
