#include <gio/gio.h>

#include "platform/linux/permissions/DesktopSwitch.h"

#include <memory>

namespace quillvane {

namespace {

struct ObjectRelease {
    void operator()(GSettings* settings) const { g_object_unref(settings); }
};
using Settings = std::unique_ptr<GSettings, ObjectRelease>;

// GSettings aborts the process for a schema or key it does not know, so both are looked
// up in the installed schemas first.
Settings openSettings(const std::string& schemaName, const std::string& key)
{
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source)
        return nullptr;
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, schemaName.c_str(), TRUE);
    if (!schema)
        return nullptr;
    Settings settings;
    if (g_settings_schema_has_key(schema, key.c_str())) {
        GSettingsSchemaKey* schemaKey = g_settings_schema_get_key(schema, key.c_str());
        if (g_variant_type_equal(g_settings_schema_key_get_value_type(schemaKey), G_VARIANT_TYPE_BOOLEAN))
            settings.reset(g_settings_new_full(schema, nullptr, nullptr));
        g_settings_schema_key_unref(schemaKey);
    }
    g_settings_schema_unref(schema);
    return settings;
}

} // namespace

DesktopSwitch::DesktopSwitch(std::string schema, std::string key)
    : m_schema(std::move(schema))
    , m_key(std::move(key))
{
}

DesktopSwitch DesktopSwitch::animations()
{
    return DesktopSwitch("org.gnome.desktop.interface", "enable-animations");
}

std::optional<bool> DesktopSwitch::value() const
{
    const Settings settings = openSettings(m_schema, m_key);
    if (!settings)
        return std::nullopt;
    return g_settings_get_boolean(settings.get(), m_key.c_str()) != FALSE;
}

bool DesktopSwitch::switchOn()
{
    const Settings settings = openSettings(m_schema, m_key);
    if (!settings)
        return false;
    if (g_settings_get_boolean(settings.get(), m_key.c_str()))
        return true;
    if (!g_settings_set_boolean(settings.get(), m_key.c_str(), TRUE))
        return false;
    // The store (dconf) takes the write over D-Bus in the background; a browser the user
    // restarts right away must find it there.
    g_settings_sync();
    return g_settings_get_boolean(settings.get(), m_key.c_str()) != FALSE;
}

} // namespace quillvane
