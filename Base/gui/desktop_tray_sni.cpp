// The tray entry as a StatusNotifierItem on the session bus, with its menu
// as a com.canonical.dbusmenu object: the item registers with the
// desktop's StatusNotifierWatcher whenever one is on the bus, and the panel
// (the watcher's host) draws it and sends back clicks.
//
// Written with GLib's GDBus (GLib runs the toolkit's main loop, so every
// reply and request below arrives on the main thread). The indicator
// library made for this would save little code and cannot tell us of an
// activation, which must open the main window.
#include "desktop_tray.h"

#include <wx/image.h>
#include <wx/log.h>

#include <gio/gio.h>

namespace {

// Serves both as the bus name to watch and as the interface name in the registration call.
const char* const watcher_name = "org.kde.StatusNotifierWatcher";
const char* const watcher_path = "/StatusNotifierWatcher";
// The watcher is told a bus name without a path, so panels look for the item at this customary
// path. The menu's path, by contrast, is handed out through the item's Menu property.
const char* const item_path = "/StatusNotifierItem";
const char* const menu_path = "/MenuBar";

// GDBus checks incoming calls and property reads against this description before passing them on.
// The handlers below lean on that: they unpack arguments without testing their types, and their
// last branches answer for whatever declared name is left.
const char* const interfaces_xml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg name="parentId" type="i" direction="in"/>
      <arg name="recursionDepth" type="i" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="revision" type="u" direction="out"/>
      <arg name="layout" type="(ia{sv}av)" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="properties" type="a(ia{sv})" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg name="id" type="i" direction="in"/>
      <arg name="name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="Event">
      <arg name="id" type="i" direction="in"/>
      <arg name="eventId" type="s" direction="in"/>
      <arg name="data" type="v" direction="in"/>
      <arg name="timestamp" type="u" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg name="events" type="a(isvu)" direction="in"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg name="id" type="i" direction="in"/>
      <arg name="needUpdate" type="b" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="updatesNeeded" type="ai" direction="out"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg name="updatedProps" type="a(ia{sv})"/>
      <arg name="removedProps" type="a(ias)"/>
    </signal>
    <signal name="LayoutUpdated"><arg name="revision" type="u"/><arg name="parent" type="i"/></signal>
    <signal name="ItemActivationRequested"><arg name="id" type="i"/><arg name="timestamp" type="u"/></signal>
  </interface>
</node>)xml";

// The icon in every size it has, as the item's IconPixmap wants it: width,
// height and ARGB pixels in network byte order.
GVariant* icon_pixmaps(const wxIconBundle& icons)
{
    // The result is a floating reference; the state's constructor sinks it and keeps it for the
    // entry's whole life.
    GVariantBuilder pixmaps;
    g_variant_builder_init(&pixmaps, G_VARIANT_TYPE("a(iiay)"));
    for (size_t n = 0; n < icons.GetIconCount(); ++n) {
        wxImage image = wxBitmap(icons.GetIconByIndex(n)).ConvertToImage();
        // An icon that does not convert is left out, and the other sizes are still offered.
        if (!image.IsOk())
            continue;
        const int width = image.GetWidth(), height = image.GetHeight();
        std::vector<unsigned char> argb;
        // The cast comes first so that the product is computed in size_t rather than int.
        argb.reserve(static_cast<size_t>(width) * height * 4);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // Pushing alpha, red, green and blue one by one gives network order whatever the
                // machine's own: an opaque pixel with red 255, green 128 and blue 0 becomes the
                // bytes 255, 255, 128, 0. Without an alpha channel, pixels count as opaque.
                argb.push_back(image.HasAlpha() ? image.GetAlpha(x, y) : 255);
                argb.push_back(image.GetRed(x, y));
                argb.push_back(image.GetGreen(x, y));
                argb.push_back(image.GetBlue(x, y));
            }
        }
        // The array is built with a copy of the bytes, so `argb` may go at the end of the round.
        g_variant_builder_add(&pixmaps, "(ii@ay)", width, height,
                              g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1));
    }
    return g_variant_builder_end(&pixmaps);
}

// An empty array has no element to take its type from, so the element type has to be named.
GVariant* no_pixmaps()
{
    return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
}

}  // namespace

// Works in two directions: connect() exports the objects and watches for the watcher, and the
// static functions answer what arrives from the bus. They get this object as a raw `self` pointer,
// so the destructor must cut off every source of calls before the object goes.
class desktop_tray::state {
public:
    state(wxTaskBarIcon& owner, const std::vector<tray_menu_item>& menu, const wxIconBundle& icons,
          const std::string& title, std::function<void()> shown_changed)
        : owner_(owner),
          menu_(menu),
          title_(title),
          pixmaps_(g_variant_ref_sink(icon_pixmaps(icons))),
          shown_changed_(std::move(shown_changed)),
          cancellable_(g_cancellable_new())
    {
        // Called in the body because it reads and sets members such as bus_ and watch_, which must
        // have their first values by then.
        connect();
    }

    ~state()
    {
        // Cancelling comes first: the callback of a registration still under way runs later, when
        // this object is gone, and the cancelled error is how registered() knows not to touch it.
        g_cancellable_cancel(cancellable_);
        if (watch_ != 0)
            g_bus_unwatch_name(watch_);
        // bus_ is null when there was no session bus. After a failed export, objects_ may hold one
        // id instead of two, and that one is taken back here as well.
        if (bus_ != nullptr) {
            for (guint object : objects_)
                g_dbus_connection_unregister_object(bus_, object);
            // Leaving the bus is what tells the watcher the item is gone.
            g_dbus_connection_close_sync(bus_, nullptr, nullptr);
            g_object_unref(bus_);
        }
        g_object_unref(cancellable_);
        g_variant_unref(pixmaps_);
    }

    // Counts as shown from the moment a watcher is present, before it has answered; only an error
    // reply to the registration turns this false while the watcher stays.
    bool shown() const { return watcher_present_ && !refused_; }

private:
    // A connection of the entry's own, so that leaving the bus takes the
    // item away; no session bus means no entry, silently.
    void connect()
    {
        // One error variable serves both calls, because the second is made only if the first gave
        // an address. Whichever failed, bus_ is null and the message is logged below.
        GError* error = nullptr;
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (address != nullptr)
            bus_ = g_dbus_connection_new_for_address_sync(
                address,
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, &error);
        g_free(address);
        if (bus_ == nullptr) {
            wxLogDebug("no session bus for the tray entry: %s", error != nullptr ? error->message : "");
            g_clear_error(&error);
            return;
        }
        // Losing the session bus must cost the tray entry, not end the program.
        g_dbus_connection_set_exit_on_close(bus_, FALSE);
        // The objects have to be in place before the watcher hears of the item, since a panel may
        // ask for its properties at once. If that fails, no watch starts and shown() stays false.
        if (!export_objects())
            return;
        // Known before the first look at the icon: the toolkit's icon is
        // placed only where no watcher will show this one.
        watcher_present_ = watcher_running();
        // The callbacks come later, from the main loop. If the watcher was already found above,
        // its first appearance registers the item but leaves shown() as it was, so shown_changed_
        // is not called for it.
        watch_ = g_bus_watch_name_on_connection(bus_, watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                &state::watcher_appeared, &state::watcher_vanished, this, nullptr);
    }

    bool export_objects()
    {
        GError* error = nullptr;
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(interfaces_xml, &error);
        if (node == nullptr) {
            wxLogDebug("tray entry interfaces: %s", error->message);
            g_clear_error(&error);
            return false;
        }
        // The empty slot is the one for writing properties; those declared are all read-only.
        static const GDBusInterfaceVTable calls = {&state::method_called, &state::property_read, nullptr, {}};
        const std::pair<const char*, const char*> objects[] = {{item_path, "org.kde.StatusNotifierItem"},
                                                               {menu_path, "com.canonical.dbusmenu"}};
        for (const auto& [path, interface] : objects) {
            guint id = g_dbus_connection_register_object(bus_, path, g_dbus_node_info_lookup_interface(node, interface),
                                                         &calls, this, nullptr, &error);
            // Zero means the registration failed. Leaving the loop keeps the count below two,
            // which the return value reports, while an id already stored is left for the
            // destructor.
            if (id == 0) {
                wxLogDebug("tray entry object %s: %s", path, error->message);
                g_clear_error(&error);
                break;
            }
            objects_.push_back(id);
        }
        // The registered objects hold references of their own to their interface descriptions, so
        // the parsed tree can be released here.
        g_dbus_node_info_unref(node);
        return objects_.size() == 2;
    }

    // Asks the bus and waits for the answer, at most 2000 ms, so it can hold up the start by that
    // long. An error or a timeout counts as no watcher; if one is there after all, the watch
    // reports it later and set_shown corrects the state.
    bool watcher_running()
    {
        GVariant* reply =
            g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                        "NameHasOwner", g_variant_new("(s)", watcher_name), G_VARIANT_TYPE("(b)"),
                                        G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
        if (reply == nullptr)
            return false;
        gboolean running = FALSE;
        g_variant_get(reply, "(b)", &running);
        g_variant_unref(reply);
        return running;
    }

    static void watcher_appeared(GDBusConnection* bus, const gchar*, const gchar* owner, gpointer self)
    {
        auto* tray = static_cast<state*>(self);
        // Sent to the unique name of the owner just reported, so it reaches that very process even
        // if the well-known name changes hands meanwhile. The item is announced by this
        // connection's own unique name, and -1 asks for the default timeout.
        g_dbus_connection_call(bus, owner, watcher_path, watcher_name, "RegisterStatusNotifierItem",
                               g_variant_new("(s)", g_dbus_connection_get_unique_name(bus)), nullptr,
                               G_DBUS_CALL_FLAGS_NONE, -1, tray->cancellable_, &state::registered, self);
        // Clears an earlier refusal too, so a watcher that comes back after a restart gets a fresh
        // try.
        tray->set_shown(true, false);
    }

    static void watcher_vanished(GDBusConnection*, const gchar*, gpointer self)
    {
        // Also called at the start when nobody owns the name; the entry was not shown then, so
        // nothing is announced.
        static_cast<state*>(self)->set_shown(false, false);
    }

    // Success needs no action, as watcher_appeared has already set the entry as shown. An error
    // marks it refused, which lets the owner hear through shown_changed_ that this entry will not
    // appear.
    static void registered(GObject* bus, GAsyncResult* result, gpointer self)
    {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
        if (reply != nullptr) {
            g_variant_unref(reply);
            return;
        }
        // Has to be worked out before the error is cleared, and before `self` is used at all.
        const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
        g_clear_error(&error);
        if (!cancelled)  // else `self` is gone
            static_cast<state*>(self)->set_shown(true, true);
    }

    // Calls shown_changed_ only when the combined answer changes: from absent to present it is
    // called, and a second report of the same is silent. The members are set before the call, so a
    // listener that asks shown() gets the new answer.
    void set_shown(bool watcher_present, bool refused)
    {
        const bool was = shown();
        watcher_present_ = watcher_present;
        refused_ = refused;
        if (shown() != was && shown_changed_)
            shown_changed_();
    }

    // Returns new floating values, which GDBus takes over, with pixmaps_ as the one exception:
    // that is the object's own, and property_read treats it apart.
    GVariant* item_property(const gchar* name) const
    {
        const std::string property = name;
        if (property == "Category")
            return g_variant_new_string("ApplicationStatus");
        if (property == "Id")
            return g_variant_new_string("orlendax");
        if (property == "Title")
            return g_variant_new_string(title_.c_str());
        if (property == "Status")
            return g_variant_new_string("Active");
        if (property == "WindowId")
            return g_variant_new_int32(0);
        if (property == "IconPixmap")
            return pixmaps_;  // the caller takes a reference of its own
        if (property == "OverlayIconPixmap" || property == "AttentionIconPixmap")
            return no_pixmaps();
        // The four parts are an icon name, icon pixmaps, a title and a text; the title alone is
        // filled in.
        if (property == "ToolTip")
            return g_variant_new("(s@a(iiay)ss)", "", no_pixmaps(), title_.c_str(), "");
        // Tells the panel that a left click is an activation and not a request for the menu; the
        // click then arrives as Activate.
        if (property == "ItemIsMenu")
            return g_variant_new_boolean(FALSE);
        if (property == "Menu")
            return g_variant_new_object_path(menu_path);
        return g_variant_new_string("");  // the other names: none
    }

    // Static because its answers are fixed and need nothing from the entry.
    static GVariant* menu_property(const gchar* name)
    {
        const std::string property = name;
        if (property == "Version")
            return g_variant_new_uint32(3);
        if (property == "TextDirection")
            return g_variant_new_string("ltr");
        if (property == "Status")
            return g_variant_new_string("normal");
        return g_variant_new_strv(nullptr, 0);  // IconThemePath
    }

    static GVariant* property_read(GDBusConnection*, const gchar*, const gchar*, const gchar* interface,
                                   const gchar* name, GError**, gpointer self)
    {
        auto* tray = static_cast<state*>(self);
        // Comparing pointers picks out the cached pixmaps. They need an extra reference for GDBus
        // to drop after the reply; without it, reading the icon would use up the reference that
        // item_property relies on for the next read.
        GVariant* value = std::string(interface) == "com.canonical.dbusmenu" ? menu_property(name)
                                                                              : tray->item_property(name);
        // GDBus sinks the value it is given; the pixmaps stay ours too.
        return value == tray->pixmaps_ ? g_variant_ref(value) : value;
    }

    // The properties of menu entry `id`: 0 is the menu itself.
    GVariant* entry_properties(int id) const
    {
        // An id that matches no item gives an empty dictionary rather than an error; callers
        // either check has_entry first or, as GetProperty does, find the value missing.
        GVariantBuilder properties;
        g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
        if (id == 0) {
            g_variant_builder_add(&properties, "{sv}", "children-display", g_variant_new_string("submenu"));
        } else {
            for (const tray_menu_item& item : menu_) {
                if (item.id != id)
                    continue;
                g_variant_builder_add(&properties, "{sv}", "type", g_variant_new_string("standard"));
                g_variant_builder_add(&properties, "{sv}", "label", g_variant_new_string(item.label.c_str()));
                g_variant_builder_add(&properties, "{sv}", "enabled", g_variant_new_boolean(TRUE));
                g_variant_builder_add(&properties, "{sv}", "visible", g_variant_new_boolean(TRUE));
            }
        }
        return g_variant_builder_end(&properties);
    }

    // The root counts as an entry here, since a panel may ask for its layout and properties;
    // menu_event rules it out itself.
    bool has_entry(int id) const
    {
        for (const tray_menu_item& item : menu_)
            if (item.id == id)
                return true;
        return id == 0;
    }

    // The menu is one level: the root and its items, whatever part is asked.
    GVariant* layout(int parent) const
    {
        // Only the root has children. Asked for an item, the layout is that item's properties with
        // an empty list; the caller has already checked that `parent` exists. The depth and the
        // property names a panel asks for are not looked at.
        GVariantBuilder children;
        g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
        if (parent == 0) {
            for (const tray_menu_item& item : menu_)
                g_variant_builder_add(&children, "v",
                                      g_variant_new("(i@a{sv}@av)", item.id, entry_properties(item.id),
                                                    g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0)));
        }
        // The revision can stay 1 because menu_ is not changed after construction, so a panel's
        // copy does not go stale.
        return g_variant_new("(u(i@a{sv}@av))", 1u, parent, entry_properties(parent), g_variant_builder_end(&children));
    }

    GVariant* group_properties(GVariant* ids) const
    {
        GVariantBuilder entries;
        g_variant_builder_init(&entries, G_VARIANT_TYPE("a(ia{sv})"));
        GVariantIter iter;
        g_variant_iter_init(&iter, ids);
        gint32 id;
        // Ids the menu does not have are left out of the answer: for 0 and an unknown 99, the
        // reply holds the root alone.
        while (g_variant_iter_next(&iter, "i", &id))
            if (has_entry(id))
                g_variant_builder_add(&entries, "(i@a{sv})", id, entry_properties(id));
        return g_variant_new("(@a(ia{sv}))", g_variant_builder_end(&entries));
    }

    // A click on an item reaches the owner as the toolkit's menu command.
    bool menu_event(int id, const gchar* event)
    {
        // False means the id cannot be clicked, and the callers turn that into an error for the
        // panel. Other events on a known item, such as hovering, are accepted and ignored.
        if (!has_entry(id) || id == 0)
            return false;
        if (std::string(event) == "clicked") {
            auto* command = new wxCommandEvent(wxEVT_MENU, id);
            command->SetEventObject(&owner_);
            // QueueEvent takes ownership of the event and delivers it later from the event loop.
            // The panel thus gets its reply without waiting for the command, even one that opens a
            // dialog.
            owner_.QueueEvent(command);
        }
        return true;
    }

    // Each path has to answer the invocation exactly once, because answering uses it up. That is
    // why the error cases return straight after unknown_entry.
    static void method_called(GDBusConnection*, const gchar*, const gchar*, const gchar* interface_name,
                              const gchar* method_name, GVariant* arguments, GDBusMethodInvocation* invocation,
                              gpointer self)
    {
        auto* tray = static_cast<state*>(self);
        const std::string interface = interface_name, method = method_name;
        if (interface == "org.kde.StatusNotifierItem") {
            // The click position that comes with the call is not used. The event is queued, so the
            // owner handles it after this function has returned.
            if (method == "Activate")
                tray->owner_.QueueEvent(new wxTaskBarIconEvent(wxEVT_TASKBAR_LEFT_DOWN, &tray->owner_));
            // ContextMenu: the panel shows the Menu itself; the rest mean
            // nothing here.
            g_dbus_method_invocation_return_value(invocation, nullptr);
            return;
        }
        if (method == "GetLayout") {
            gint32 parent = 0;
            g_variant_get_child(arguments, 0, "i", &parent);
            // Checked here because layout() itself would describe an unknown id as an entry
            // without properties.
            if (!tray->has_entry(parent))
                return unknown_entry(invocation, parent);
            g_dbus_method_invocation_return_value(invocation, tray->layout(parent));
        } else if (method == "GetGroupProperties") {
            GVariant* ids = g_variant_get_child_value(arguments, 0);
            g_dbus_method_invocation_return_value(invocation, tray->group_properties(ids));
            g_variant_unref(ids);
        } else if (method == "GetProperty") {
            gint32 id = 0;
            const gchar* name = nullptr;
            // With "&s" the name points into `arguments`, so it must not be freed and is valid
            // only during this call.
            g_variant_get(arguments, "(i&s)", &id, &name);
            GVariant* properties = tray->entry_properties(id);
            // The lookup gives a reference of its own, so `value` outlives the dictionary released
            // on the next line.
            GVariant* value = g_variant_lookup_value(properties, name, nullptr);
            // The dictionary is still floating; sinking it first gives a real reference that the
            // unref can then drop.
            g_variant_unref(g_variant_ref_sink(properties));
            // Null both for an unknown entry and for a known one without that property; the panel
            // gets the same error for either.
            if (value == nullptr)
                return unknown_entry(invocation, id);
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(@v)", g_variant_new_variant(value)));
            // The variant sent above holds its own reference, so the one from the lookup is
            // dropped here.
            g_variant_unref(value);
        } else if (method == "Event") {
            gint32 id = 0;
            const gchar* event = nullptr;
            g_variant_get_child(arguments, 0, "i", &id);
            // The data and the timestamp, arguments 2 and 3, are not read.
            g_variant_get_child(arguments, 1, "&s", &event);
            if (!tray->menu_event(id, event))
                return unknown_entry(invocation, id);
            g_dbus_method_invocation_return_value(invocation, nullptr);
        } else if (method == "EventGroup") {
            GVariantBuilder errors;
            g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
            GVariantIter* events = nullptr;
            g_variant_get(arguments, "(a(isvu))", &events);
            gint32 id;
            const gchar* event;
            // An unknown id does not stop the rest: for events on 5, 99 and 6 in a menu of 5 and
            // 6, both known events are handled and 99 is returned among the errors. The null
            // pointers skip the data and the timestamp.
            while (g_variant_iter_loop(events, "(i&svu)", &id, &event, nullptr, nullptr))
                if (!tray->menu_event(id, event))
                    g_variant_builder_add(&errors, "i", id);
            g_variant_iter_free(events);
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ai)", g_variant_builder_end(&errors)));
        } else if (method == "AboutToShow") {
            // The menu is fixed, so a panel need not fetch it again before showing it.
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
        } else {  // AboutToShowGroup: nothing changes before showing
            g_dbus_method_invocation_return_value(
                invocation, g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                                          g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
        }
    }

    // Answers the call with an error and so uses up the invocation; the caller must not answer
    // again.
    static void unknown_entry(GDBusMethodInvocation* invocation, int id)
    {
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                              "no menu entry %d", id);
    }

    // Held by reference, so the icon object has to outlive this one: clicks are queued on it.
    wxTaskBarIcon& owner_;
    // No item may have the id 0, which stands for the root: such an item could not be clicked.
    std::vector<tray_menu_item> menu_;
    std::string title_;
    // Built once and held by one reference until the destructor; reads of the icon hand it out
    // again instead of converting the images anew.
    GVariant* pixmaps_;
    // May be empty; set_shown checks before calling.
    std::function<void()> shown_changed_;
    GCancellable* cancellable_;
    GDBusConnection* bus_ = nullptr;
    std::vector<guint> objects_;
    // Zero while no watch runs, as without a bus or after a failed export; the destructor then has
    // nothing to stop.
    guint watch_ = 0;
    bool watcher_present_ = false;
    // Kept apart from watcher_present_ because a watcher can be there and still turn the item
    // down.
    bool refused_ = false;
};

desktop_tray::desktop_tray(wxTaskBarIcon& owner, const std::vector<tray_menu_item>& menu, const wxIconBundle& icons,
                           const std::string& title, std::function<void()> shown_changed)
    : state_(std::make_unique<state>(owner, menu, icons, title, std::move(shown_changed)))
{
}

// Defaulted here and not in the header, because unique_ptr can only delete `state` where the class
// is complete.
desktop_tray::~desktop_tray() = default;

bool desktop_tray::shown() const
{
    return state_->shown();
}
