#include "tests/platform/linux/browsers/BrowserProcess.h"

#include "tests/support/WaylandTestSession.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QUrl>
#include <QUuid>

namespace quillvane::testing {

namespace {

using namespace Qt::StringLiterals;

// A browser's first start under load takes several seconds.
constexpr int startTimeoutMs = 60000;

// Firefox's preferences for a quiet test profile: nothing on the first run, nothing
// fetched, nothing restored.
const char* const firefoxPreferences = R"(user_pref("browser.shell.checkDefaultBrowser", false);
user_pref("browser.startup.homepage_override.mstone", "ignore");
user_pref("browser.startup.page", 0);
user_pref("browser.aboutwelcome.enabled", false);
user_pref("browser.sessionstore.resume_from_crash", false);
user_pref("datareporting.policy.dataSubmissionEnabled", false);
user_pref("toolkit.telemetry.reportingpolicy.firstRun", false);
user_pref("app.update.enabled", false);
user_pref("app.normandy.enabled", false);
user_pref("extensions.update.enabled", false);
user_pref("network.connectivity-service.enabled", false);
user_pref("network.captive-portal-service.enabled", false);
user_pref("browser.safebrowsing.malware.enabled", false);
user_pref("browser.safebrowsing.phishing.enabled", false);
user_pref("browser.safebrowsing.downloads.enabled", false);
user_pref("browser.safebrowsing.update.enabled", false);
user_pref("browser.region.update.enabled", false);
user_pref("browser.translations.enable", false);
user_pref("services.settings.server", "data:,");
user_pref("media.gmp-manager.url", "data:,");
)";

QString xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(u"xdotool"_s, arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// sway's window whose title starts with prefix, or whose id is id.
std::optional<QJsonObject> swayWindow(const QJsonObject& node, const QString& prefix, qint64 id = 0)
{
    if (node.contains(u"pid"_s)
        && (id != 0 ? node.value(u"id"_s).toInteger() == id : node.value(u"name"_s).toString().startsWith(prefix)))
        return node;
    for (const char* children : {"nodes", "floating_nodes"}) {
        for (const QJsonValue child : node.value(QLatin1String(children)).toArray()) {
            if (auto found = swayWindow(child.toObject(), prefix, id))
                return found;
        }
    }
    return std::nullopt;
}

} // namespace

BrowserProcess::BrowserProcess(Browser browser, bool pagesShown, const QString& focusedField, Display display)
    : m_display(display), m_tag(QUuid::createUuid().toString(QUuid::Id128).left(12))
{
    QUrl page = QUrl::fromLocalFile(QStringLiteral(QUILLVANE_BROWSER_PAGE));
    page.setQuery(m_tag);
    if (!focusedField.isEmpty())
        page.setFragment(focusedField);
    QProcessEnvironment environment = display == Display::wayland ? testing::wayland::clientEnvironment()
                                                                  : QProcessEnvironment::systemEnvironment();
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.setStandardOutputFile(QProcess::nullDevice());
    if (browser == Browser::firefox) {
        QFile preferences(m_profile.filePath(u"user.js"_s));
        if (!preferences.open(QIODevice::WriteOnly) || preferences.write(firefoxPreferences) < 0)
            return;
        preferences.close();
        environment.insert(u"GNOME_ACCESSIBILITY"_s, pagesShown ? u"1"_s : u"0"_s);
        if (display == Display::wayland)
            environment.insert(u"MOZ_ENABLE_WAYLAND"_s, u"1"_s);
        m_process.setProcessEnvironment(environment);
        m_process.start(u"firefox-esr"_s, {u"--no-remote"_s, u"--new-instance"_s, u"--profile"_s, m_profile.path(),
                                           u"--kiosk"_s, page.toString()});
    } else {
        QStringList arguments{u"--user-data-dir="_s + m_profile.path(), u"--no-first-run"_s,
                              u"--no-default-browser-check"_s, u"--disable-background-networking"_s,
                              u"--disable-component-update"_s, u"--disable-sync"_s, u"--password-store=basic"_s,
                              u"--disable-gpu"_s, u"--app="_s + page.toString()};
        // Its sandbox needs user namespaces, which containers and root lack.
        arguments << u"--no-sandbox"_s;
        if (pagesShown)
            arguments << u"--force-renderer-accessibility"_s;
        if (display == Display::wayland)
            arguments << u"--ozone-platform=wayland"_s << u"--enable-wayland-ime"_s;
        m_process.setProcessEnvironment(environment);
        m_process.start(u"chromium"_s, arguments);
    }
    if (!m_process.waitForStarted(startTimeoutMs))
        return;
    findWindow();
}

void BrowserProcess::findWindow()
{
    const QDeadlineTimer deadline(startTimeoutMs);
    while (m_window.isEmpty() && !deadline.hasExpired() && isRunning()) {
        if (m_display == Display::wayland) {
            if (const auto window = swayWindow(testing::wayland::tree(), m_tag + u' ')) {
                m_window = QString::number(window->value(u"id"_s).toInteger());
                m_windowProcessID = window->value(u"pid"_s).toInteger();
            }
        } else {
            m_window = xdotool({u"search"_s, u"--name"_s, u"^"_s + m_tag + u" "_s}).section(u'\n', 0, 0);
        }
        if (m_window.isEmpty())
            QThread::msleep(100);
    }
    if (!m_window.isEmpty() && m_display == Display::x11)
        m_windowProcessID = xdotool({u"getwindowpid"_s, m_window}).toLongLong();
}

BrowserProcess::~BrowserProcess()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}

bool BrowserProcess::focusWindow() const
{
    if (m_display == Display::wayland)
        return testing::wayland::swayCommand(u"[con_id=%1] focus"_s.arg(m_window));
    QProcess process;
    process.start(u"xdotool"_s, {u"windowfocus"_s, u"--sync"_s, m_window});
    return process.waitForFinished(10000) && process.exitCode() == 0;
}

QString BrowserProcess::title() const
{
    if (m_display == Display::wayland) {
        const auto window = swayWindow(testing::wayland::tree(), QString(), m_window.toLongLong());
        return window ? window->value(u"name"_s).toString() : QString();
    }
    return xdotool({u"getwindowname"_s, m_window});
}

std::optional<QString> BrowserProcess::pageCopy(const QString& field) const
{
    // "TAG FIELD=\"value\"", with the browser's name after it in Firefox. Chromium
    // puts a right-to-left title between direction marks.
    QString title = this->title();
    while (!title.isEmpty() && title.front().category() == QChar::Other_Format)
        title.remove(0, 1);
    const QString prefix = m_tag + u' ' + field + u'=';
    const qsizetype end = title.lastIndexOf(u'"');
    if (!title.startsWith(prefix) || end < prefix.size())
        return std::nullopt;
    const QString json = u'[' + title.mid(prefix.size(), end + 1 - prefix.size()) + u']';
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8());
    if (!document.isArray() || !document.array().at(0).isString())
        return std::nullopt;
    return document.array().at(0).toString();
}

} // namespace quillvane::testing
