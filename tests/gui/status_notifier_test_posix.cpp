// The tray entry as a StatusNotifierItem, the way today's Linux panels show
// it: a private session bus for each test (a dbus-daemon that GLib's
// GTestDBus starts) and a StatusNotifierWatcher of the test's own that the
// item registers with. The test then reads the item and its menu as a panel
// does, and sends the panel's clicks.
//
// Linux-only: the session bus and StatusNotifierItems are the Linux
// desktop's; Windows shows the toolkit's own icon.
#include "capture_timer.h"
#include "end_inside_dialog.h"
#include "gui_test.h"
#include "history_window.h"
#include "program_paths.h"
#include "settings.h"
#include "settings_window.h"

#include <gio/gio.h>
#include <gmock/gmock.h>

#include <cstdlib>
#include <functional>

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

const char* const watcher_xml = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  </interface>
</node>)";

// Owns the watcher's name on the test's bus while it lives, and keeps what
// registered with it.
class test_watcher {
public:
    test_watcher()
    {
        GError* error = nullptr;
        bus_ = g_dbus_connection_new_for_address_sync(
            std::getenv("DBUS_SESSION_BUS_ADDRESS"),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (bus_ == nullptr) {
            ADD_FAILURE() << "the watcher cannot join the test's bus: " << error->message;
            g_clear_error(&error);
            return;
        }
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(watcher_xml, nullptr);
        static const GDBusInterfaceVTable calls = {&test_watcher::method_called, &test_watcher::property_read,
                                                   nullptr, {}};
        g_dbus_connection_register_object(bus_, "/StatusNotifierWatcher", node->interfaces[0], &calls, this,
                                          nullptr, nullptr);
        g_dbus_node_info_unref(node);
        // The daemon answers this itself, so it may wait here.
        GVariant* owned = g_dbus_connection_call_sync(
            bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
        guint32 reply = 0;
        if (owned != nullptr) {
            g_variant_get(owned, "(u)", &reply);
            g_variant_unref(owned);
        }
        EXPECT_EQ(reply, 1u) << "the watcher's name was not given to the test";
    }

    // Leaving the bus, as a panel that ends does.
    ~test_watcher()
    {
        if (bus_ == nullptr)
            return;
        g_dbus_connection_close_sync(bus_, nullptr, nullptr);
        g_object_unref(bus_);
    }

    // The item's calls are answered by the program's main loop, this
    // thread's: the call waits by running that loop. Null on an error,
    // whose text goes to `error_text`.
    GVariant* call(const char* path, const char* interface, const char* method, GVariant* arguments,
                   std::string* error_text = nullptr)
    {
        struct answer {
            bool done = false;
            GVariant* value = nullptr;
            std::string error;
        } result;
        g_dbus_connection_call(
            bus_, item_bus.c_str(), path, interface, method, arguments, nullptr, G_DBUS_CALL_FLAGS_NONE, 2000,
            nullptr,
            [](GObject* bus, GAsyncResult* outcome, gpointer data) {
                auto* result = static_cast<answer*>(data);
                GError* error = nullptr;
                result->value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), outcome, &error);
                if (error != nullptr)
                    result->error = error->message;
                g_clear_error(&error);
                result->done = true;
            },
            &result);
        EXPECT_TRUE(wait_until([&] { return result.done; })) << method << " had no answer";
        if (error_text != nullptr)
            *error_text = result.error;
        else
            EXPECT_EQ(result.error, "") << method;
        return result.value;
    }

    // One property of the item, as Properties.Get gives it.
    GVariant* item_property(const char* name)
    {
        GVariant* reply = call("/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                               g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
        if (reply == nullptr)
            return nullptr;
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        g_variant_unref(reply);
        return value;
    }

    std::string item_text(const char* name)
    {
        GVariant* value = item_property(name);
        if (value == nullptr)
            return "<none>";
        gchar* printed = g_variant_print(value, FALSE);  // strings in quotes
        std::string text = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ||
                                   g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)
                               ? g_variant_get_string(value, nullptr)
                               : printed;
        g_free(printed);
        g_variant_unref(value);
        return text;
    }

    void menu_event(int id, const char* event)
    {
        GVariant* reply = call("/MenuBar", "com.canonical.dbusmenu", "Event",
                               g_variant_new("(isvu)", id, event, g_variant_new_string(""), 0u));
        if (reply != nullptr)
            g_variant_unref(reply);
    }

    // The click as a panel sends it, from wherever the program's loop runs
    // (a dialog's, say): nothing waits here for the answer.
    void menu_event_without_waiting(int id)
    {
        g_dbus_connection_call(bus_, item_bus.c_str(), "/MenuBar", "com.canonical.dbusmenu", "Event",
                               g_variant_new("(isvu)", id, "clicked", g_variant_new_string(""), 0u), nullptr,
                               G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr, nullptr);
    }

    void activate()
    {
        GVariant* reply =
            call("/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate", g_variant_new("(ii)", 10, 10));
        if (reply != nullptr)
            g_variant_unref(reply);
    }

    // Who registered (its name on the bus) and what it named.
    std::string item_bus, item_service;

private:
    static void method_called(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar*,
                              GVariant* arguments, GDBusMethodInvocation* invocation, gpointer self)
    {
        auto* watcher = static_cast<test_watcher*>(self);
        const gchar* service = nullptr;
        g_variant_get(arguments, "(&s)", &service);
        watcher->item_bus = sender;
        watcher->item_service = service;
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    static GVariant* property_read(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                   GError**, gpointer)
    {
        return g_variant_new_boolean(TRUE);
    }

    GDBusConnection* bus_ = nullptr;
};

class status_notifier_test : public gui_test {
protected:
    void SetUp() override
    {
        gui_test::SetUp();
        if (IsSkipped())
            return;
        const char* previous = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        previous_address_ = previous != nullptr ? previous : "";
        gchar* daemon = g_find_program_in_path("dbus-daemon");
        ASSERT_NE(daemon, nullptr) << "dbus-daemon is not installed (Debian package dbus-daemon)";
        g_free(daemon);
        test_bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
        g_test_dbus_up(test_bus_);  // points DBUS_SESSION_BUS_ADDRESS at it
    }

    void TearDown() override
    {
        gui_test::TearDown();  // the tray entry leaves the bus first
        watcher.reset();
        if (test_bus_ != nullptr) {
            g_test_dbus_stop(test_bus_);
            g_object_unref(test_bus_);
        }
        if (previous_address_.empty())
            unset_environment("DBUS_SESSION_BUS_ADDRESS");
        else
            set_environment("DBUS_SESSION_BUS_ADDRESS", previous_address_);
    }

    void start_watcher() { watcher = std::make_unique<test_watcher>(); }
    bool registered() { return wait_until([this] { return !watcher->item_bus.empty(); }); }

    std::unique_ptr<test_watcher> watcher;

private:
    GTestDBus* test_bus_ = nullptr;
    std::string previous_address_;
};

// The labels and ids of the menu's items, from GetLayout of the whole menu.
std::vector<std::pair<int, std::string>> menu_items(GVariant* layout_reply)
{
    std::vector<std::pair<int, std::string>> items;
    guint32 revision = 0;
    gint32 root = -1;
    GVariant* properties = nullptr;
    GVariantIter* children = nullptr;
    g_variant_get(layout_reply, "(u(i@a{sv}av))", &revision, &root, &properties, &children);
    EXPECT_EQ(root, 0);
    const gchar* display = nullptr;
    EXPECT_TRUE(g_variant_lookup(properties, "children-display", "&s", &display));
    EXPECT_STREQ(display, "submenu");
    GVariant* child = nullptr;
    while (g_variant_iter_loop(children, "v", &child)) {
        gint32 id = 0;
        GVariant* child_properties = nullptr;
        GVariantIter* grandchildren = nullptr;
        g_variant_get(child, "(i@a{sv}av)", &id, &child_properties, &grandchildren);
        const gchar* label = "";
        gboolean enabled = FALSE, visible = FALSE;
        g_variant_lookup(child_properties, "label", "&s", &label);
        g_variant_lookup(child_properties, "enabled", "b", &enabled);
        g_variant_lookup(child_properties, "visible", "b", &visible);
        EXPECT_TRUE(enabled && visible) << label;
        EXPECT_EQ(g_variant_iter_n_children(grandchildren), 0u) << label;
        items.emplace_back(id, label);
        g_variant_iter_free(grandchildren);
        g_variant_unref(child_properties);
    }
    g_variant_iter_free(children);
    g_variant_unref(properties);
    return items;
}

// The IconPixmap entry of `size` pixels, ARGB bytes; empty when missing.
std::vector<unsigned char> pixmap_of_size(GVariant* pixmaps, int size)
{
    GVariantIter iter;
    g_variant_iter_init(&iter, pixmaps);
    gint32 width, height;
    GVariant* bytes = nullptr;
    while (g_variant_iter_loop(&iter, "(ii@ay)", &width, &height, &bytes)) {
        if (width != size || height != size)
            continue;
        gsize count = 0;
        auto* data = static_cast<const unsigned char*>(g_variant_get_fixed_array(bytes, &count, 1));
        std::vector<unsigned char> argb(data, data + count);
        g_variant_unref(bytes);
        return argb;
    }
    return {};
}

}  // namespace

TEST_F(status_notifier_test, item_shows_the_icon_tooltip_and_menu_in_place_of_the_toolkit_icon)
{
    start_watcher();
    start_running();
    ASSERT_TRUE(registered());
    settle();
    EXPECT_EQ(watcher->item_service, watcher->item_bus);  // the item is at the standard path of its bus name
    EXPECT_FALSE(tray_icon->IsIconInstalled());  // one entry, not two
    EXPECT_TRUE(tray_icon_reachable());

    EXPECT_EQ(watcher->item_text("Title"), "Orlendax");
    EXPECT_EQ(watcher->item_text("Id"), "orlendax");
    EXPECT_EQ(watcher->item_text("Status"), "Active");
    EXPECT_EQ(watcher->item_text("Category"), "ApplicationStatus");
    EXPECT_EQ(watcher->item_text("Menu"), "/MenuBar");
    EXPECT_EQ(watcher->item_text("ItemIsMenu"), "false");

    GVariant* tooltip = watcher->item_property("ToolTip");
    ASSERT_NE(tooltip, nullptr);
    const gchar *tip_title = nullptr, *tip_text = nullptr;
    g_variant_get(tooltip, "(&s@a(iiay)&s&s)", nullptr, nullptr, &tip_title, &tip_text);
    EXPECT_STREQ(tip_title, "Orlendax");
    g_variant_unref(tooltip);

    // Every size of the icon file, so the panel picks the one for its
    // scale; pixels in ARGB order.
    GVariant* pixmaps = watcher->item_property("IconPixmap");
    ASSERT_NE(pixmaps, nullptr);
    wxIconBundle icons = program_icons();
    EXPECT_EQ(g_variant_n_children(pixmaps), icons.GetIconCount());
    wxImage drawing = wxBitmap(icons.GetIcon(wxSize(32, 32))).ConvertToImage();
    std::vector<unsigned char> argb = pixmap_of_size(pixmaps, 32);
    ASSERT_EQ(argb.size(), 32u * 32u * 4u);
    for (int y : {4, 16, 28}) {
        for (int x : {4, 16, 28}) {
            const unsigned char* pixel = &argb[(y * 32 + x) * 4];
            EXPECT_EQ(pixel[0], drawing.GetAlpha(x, y)) << x << "," << y;
            EXPECT_EQ(pixel[1], drawing.GetRed(x, y)) << x << "," << y;
            EXPECT_EQ(pixel[2], drawing.GetGreen(x, y)) << x << "," << y;
            EXPECT_EQ(pixel[3], drawing.GetBlue(x, y)) << x << "," << y;
        }
    }
    g_variant_unref(pixmaps);

    GVariant* layout = watcher->call("/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                                     g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
    ASSERT_NE(layout, nullptr);
    EXPECT_THAT(menu_items(layout), ElementsAre(std::make_pair(show_item_id, std::string("Show Orlendax")),
                                                std::make_pair(gone_files_item_id,
                                                               std::string("Files No Longer Monitored\xE2\x80\xA6")),
                                                std::make_pair(settings_item_id, std::string("Settings\xE2\x80\xA6")),
                                                std::make_pair(exit_item_id, std::string("Exit"))));
    g_variant_unref(layout);

    std::string refused;
    GVariant* unknown = watcher->call("/MenuBar", "com.canonical.dbusmenu", "Event",
                                      g_variant_new("(isvu)", 99, "clicked", g_variant_new_string(""), 0u), &refused);
    EXPECT_EQ(unknown, nullptr);
    EXPECT_NE(refused, "");
    settle();
    EXPECT_EQ(main_window_count(), 1);
}

TEST_F(status_notifier_test, activation_and_the_menu_reopen_the_window_and_exit_ends_the_program)
{
    start_watcher();
    start_running();
    ASSERT_TRUE(registered());
    fs::path a = make_file("a.txt", "a");
    catalogue->add_file(a);  // not saved yet

    // The entry is the way back, even where no XEmbed area exists.
    main_window->Close();
    settle();
    EXPECT_FALSE(main_window_alive);
    EXPECT_FALSE(wxTheApp->GetExitOnFrameDelete());

    watcher->activate();  // a left click on the entry
    watcher->activate();  // a second click opens no second window
    settle();
    ASSERT_TRUE(main_window_alive);
    EXPECT_EQ(main_window_count(), 1);
    EXPECT_EQ(main_window->list->GetItemCount(), 1);

    main_window->Close();
    settle();
    watcher->menu_event(show_item_id, "hovered");  // only a click is a command
    settle();
    EXPECT_FALSE(main_window_alive);
    watcher->menu_event(show_item_id, "clicked");
    settle();
    ASSERT_TRUE(main_window_alive);

    EXPECT_TRUE(run_main_loop([this] { watcher->menu_event(exit_item_id, "clicked"); }));
    settle();
    EXPECT_EQ(read_bytes(file_path_db), a.string());
    EXPECT_EQ(main_window_count(), 0);
    EXPECT_EQ(tray_icon, nullptr);
    EXPECT_THAT(errors(), IsEmpty());
}

TEST_F(status_notifier_test, a_watcher_that_comes_and_goes_is_followed)
{
    start_running();
    settle();
    EXPECT_TRUE(tray_icon->IsIconInstalled());  // no watcher: the toolkit's icon

    start_watcher();
    ASSERT_TRUE(registered());
    EXPECT_TRUE(wait_until([] { return !tray_icon->IsIconInstalled(); }));
    EXPECT_TRUE(tray_icon_reachable());
    main_window->Close();
    settle();
    EXPECT_FALSE(main_window_alive);

    // The panel ends: the toolkit's icon again, and where nothing shows it
    // (a bare display) the window, the only way back.
    watcher.reset();
    EXPECT_TRUE(wait_until([] { return tray_icon->IsIconInstalled(); }));
    EXPECT_EQ(main_window_alive, !wxTaskBarIcon::IsAvailable());

    // A panel that starts again gets the entry again.
    start_watcher();
    EXPECT_TRUE(registered());
    EXPECT_TRUE(wait_until([] { return !tray_icon->IsIconInstalled(); }));
}

TEST_F(status_notifier_test, the_menus_settings_opens_the_settings_window_on_its_own)
{
    start_watcher();
    start_running();
    ASSERT_TRUE(registered());
    main_window->Close();
    settle();
    ASSERT_FALSE(main_window_alive);

    real_dialogs real;
    wxWindow* parent = main_window;
    auto driver = drive_dialog<settings_dialog>([&](settings_dialog& window) {
        parent = window.GetParent();
        window.keep_automatically->SetValue(true);
        wxCommandEvent click(wxEVT_BUTTON, wxID_OK);
        click.SetEventObject(window.ok_button);
        window.ok_button->GetEventHandler()->ProcessEvent(click);
    });
    watcher->menu_event(settings_item_id, "clicked");
    settle();
    EXPECT_EQ(driver->acted, 1);
    EXPECT_EQ(parent, nullptr);
    EXPECT_EQ(main_window_count(), 0);
    EXPECT_TRUE(load_settings(settings_file()).keep_versions_automatically);
    EXPECT_TRUE(automatic_capture_running());
    EXPECT_THAT(errors(), IsEmpty());
}

// The panel's Exit arrives inside the loop of the dialog open then: the
// program ends once the dialog has returned, as Exit ends it (a.txt's change
// since its start kept as a version), and does not crash.
TEST_F(status_notifier_test, exit_from_the_panel_while_a_dialog_shows_waits_for_the_dialog)
{
    fs::path a = make_file("a.txt", "first");
    set_write_time(a, 1'000'000'000);
    fs::path folder = versions_folder / "a";
    fs::create_directories(folder);
    write_bytes(folder / "a (Version no.1) .txt", "zero");
    for (const char* opened : {"the Restore question", "Save a Copy's chooser", "Add File's chooser"}) {
        SCOPED_TRACE(opened);
        write_bytes(a, "first");
        set_write_time(a, 1'000'000'000);
        write_store({a}, {1});
        fs::remove(folder / "a (Version no.2) .txt");
        start_watcher();
        ASSERT_TRUE(start_program());
        ASSERT_TRUE(registered());
        write_bytes(a, "second");
        set_write_time(a, 1'000'000'100);
        real_dialogs real;
        act_in_dialog driver(std::string(opened) == "the Restore question" ? "Orlendax" : "",
                             [this] { watcher->menu_event_without_waiting(exit_item_id); });
        EXPECT_TRUE(run_main_loop([&] {
            if (std::string(opened) == "Add File's chooser") {
                click(main_window->add_button);
                return;
            }
            HistoryFrame* history = show_history(catalogue->files.front());
            settle();
            history->select_rows({1});
            settle();
            click(std::string(opened) == "the Restore question" ? history->restore_button : history->save_button);
        }));
        EXPECT_EQ(driver.acted, 1);
        settle();
        EXPECT_EQ(main_window_count(), 0);
        EXPECT_EQ(tray_icon, nullptr);
        wxGetApp().OnExit();
        EXPECT_EQ(read_bytes(folder / "a (Version no.2) .txt"), "first");
        EXPECT_EQ(read_bytes(a), "second");
        EXPECT_EQ(read_bytes(total_versions_db), "2");
        EXPECT_FALSE(fs::exists(folder / "a.~"));
        watcher.reset();
        settle();
    }
    EXPECT_THAT(errors(), IsEmpty());
}
