// What the windows look like: labels, ids, sizes and the order of things.
#include "gui_test.h"
#include "history_window.h"
#include "program_paths.h"

#include <wx/filename.h>
#include <wx/generic/aboutdlgg.h>
#include <wx/hyperlink.h>
#include <wx/image.h>
#include <wx/panel.h>
#include <wx/stdpaths.h>

#include <gmock/gmock.h>

using ::testing::ElementsAre;

namespace {

using layout_test = gui_test;

// The pictures of resources/my.ico that this toolkit reads: the 256 pixel
// one is stored as PNG, which a toolkit built without PNG support (the
// Windows build's) skips; the system takes that one from the program's
// resources instead.
std::vector<int> icon_file_sizes()
{
    if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr)
        return {16, 20, 24, 32, 40, 48, 64, 96, 128};
    return {16, 20, 24, 32, 40, 48, 64, 96, 128, 256};
}

wxRect rect_of(wxWindow* window)
{
    return window->GetRect();
}

// The main window's sizes in pixels, as properties of the test's result:
// tests/windows/dpi_scaling.sh compares them between screens of different DPI.
void record_sizes(MyFrame* frame, const std::vector<int>& column_widths)
{
    auto record = [](const char* name, int value) { ::testing::Test::RecordProperty(name, value); };
    record("window_width", frame->GetClientSize().GetWidth());
    record("window_height", frame->GetClientSize().GetHeight());
    record("list_width", frame->list->GetSize().GetWidth());
    record("list_height", frame->list->GetSize().GetHeight());
    for (size_t column = 0; column < column_widths.size(); ++column)
        record(("column" + std::to_string(column) + "_width").c_str(), column_widths[column]);
    record("about_top", frame->about_button->GetPosition().y);
}

}  // namespace

TEST_F(layout_test, main_window_has_the_list_and_four_buttons_in_order)
{
    catalogue = std::make_shared<core>(home_folder);
    MyFrame* frame = main_window = new MyFrame("Orlendax", tray_icon_reachable);
    frame->Show();
    settle();
    // Sizes are those of a 96 DPI screen, scaled to this one's (Linux: 1).
    auto dip = [frame](int pixels) { return frame->FromDIP(pixels); };

    EXPECT_EQ(frame->GetTitle(), "Orlendax");
    EXPECT_TRUE(main_window_alive);
    EXPECT_EQ(frame->group_box->GetLabel(), "Files being monitored");
    EXPECT_EQ(frame->GetSizer(), frame->top_sizer);

    MyListCtrl* list = frame->list;
    EXPECT_EQ(list->GetId(), list_id);
    EXPECT_EQ(list->GetSize(), wxSize(dip(400), dip(400)));
    EXPECT_EQ(list->GetWindowStyleFlag() & (wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_HRULES | wxLC_VRULES),
              wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_HRULES | wxLC_VRULES);
    EXPECT_TRUE(list->IsVirtual());
    EXPECT_FALSE(list->has_selection);
    std::vector<std::pair<std::string, int>> columns;
    std::vector<int> widths;
    for (int column = 0; column < list->GetColumnCount(); ++column) {
        wxListItem item;
        item.SetMask(wxLIST_MASK_TEXT | wxLIST_MASK_WIDTH);
        list->GetColumn(column, item);
        columns.emplace_back(item.GetText().utf8_string(), item.GetWidth());
        widths.push_back(item.GetWidth());
        // Every header is read whole: its text fits its column.
        EXPECT_LE(list->GetTextExtent(item.GetText()).GetWidth(), item.GetWidth()) << item.GetText();
    }
    EXPECT_THAT(columns, ElementsAre(std::make_pair("#", dip(20)), std::make_pair("File Name", dip(125)),
                                     std::make_pair("File Location", dip(110)),
                                     std::make_pair("No. of Versions", dip(300))));

    struct {
        wxButton* button;
        int id;
        const char* label;
    } buttons[] = {{frame->refresh_button, wxID_REFRESH, "Refresh"},
                   {frame->add_button, wxID_ADD, "Add File"},
                   {frame->remove_button, wxID_DELETE, "Remove File"},
                   {frame->about_button, wxID_ABOUT, "About"}};
    for (const auto& b : buttons) {
        EXPECT_EQ(b.button->GetId(), b.id) << b.label;
        EXPECT_EQ(b.button->GetLabel(), b.label);
        // The column of buttons stands to the right of the list.
        EXPECT_GT(rect_of(b.button).GetLeft(), rect_of(list).GetRight()) << b.label;
    }
    // Refresh, a 20 pixel gap, Add File, Remove File, a 200 pixel gap, About
    // (each button has 5 pixels of border).
    EXPECT_EQ(rect_of(frame->add_button).GetTop() - rect_of(frame->refresh_button).GetBottom() - 1,
              dip(5) + dip(20) + dip(5));
    EXPECT_EQ(rect_of(frame->remove_button).GetTop() - rect_of(frame->add_button).GetBottom() - 1, dip(5) + dip(5));
    EXPECT_EQ(rect_of(frame->about_button).GetTop() - rect_of(frame->remove_button).GetBottom() - 1,
              dip(5) + 2 * dip(100) + dip(5));

    // Opens at its smallest size and can only grow.
    EXPECT_EQ(frame->GetMinSize(), frame->GetSize());
    EXPECT_EQ(frame->GetClientSize(), frame->top_sizer->GetMinSize());
    record_sizes(frame, widths);
}

TEST_F(layout_test, empty_catalogue_shows_only_the_headers)
{
    start_running();
    EXPECT_EQ(main_window->list->GetItemCount(), 0);
    EXPECT_EQ(main_window->list->GetColumnCount(), 4);
}

TEST_F(layout_test, setup_window_is_one_row_of_question_and_button)
{
    SetupFrame* frame = setup_window = new SetupFrame("Setup", [] { start_session(); });
    frame->Show();
    settle();

    EXPECT_EQ(frame->GetTitle(), "Setup");
    EXPECT_EQ(frame->prompt_text->GetLabel(), "Where would you like to place the Orlendax folder?");
    EXPECT_EQ(frame->choose_button->GetLabel(), "Choose Folder");
    EXPECT_EQ(frame->choose_button->GetId(), wxID_ADD);
    EXPECT_EQ(frame->GetSizer(), frame->row_sizer);
    EXPECT_EQ(frame->row_sizer->GetOrientation(), wxHORIZONTAL);

    wxSizerItem* text_item = frame->row_sizer->GetItem(frame->prompt_text);
    wxSizerItem* button_item = frame->row_sizer->GetItem(frame->choose_button);
    ASSERT_NE(text_item, nullptr);
    ASSERT_NE(button_item, nullptr);
    auto dip = [frame](int pixels) { return frame->FromDIP(pixels); };
    EXPECT_EQ(text_item->GetBorder(), dip(8));
    EXPECT_EQ(button_item->GetBorder(), dip(5));
    EXPECT_EQ(text_item->GetFlag() & wxALL, wxALL);
    EXPECT_EQ(button_item->GetFlag() & wxALL, wxALL);
    EXPECT_EQ(rect_of(frame->prompt_text).GetTopLeft(), wxPoint(dip(8), dip(8)));
    EXPECT_EQ(rect_of(frame->choose_button).GetLeft(), rect_of(frame->prompt_text).GetRight() + 1 + dip(8) + dip(5));
    EXPECT_EQ(rect_of(frame->choose_button).GetTop(), dip(5));
    EXPECT_EQ(frame->GetMinSize(), frame->GetSize());
}

TEST_F(layout_test, icon_has_every_size_and_the_windows_use_it)
{
    wxIconBundle icons = program_icons();
    std::vector<int> sizes;
    for (size_t i = 0; i < icons.GetIconCount(); ++i)
        sizes.push_back(icons.GetIconByIndex(i).GetWidth());
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, icon_file_sizes());

    start_running();
    EXPECT_FALSE(main_window->GetIcons().IsEmpty());
    EXPECT_TRUE(errors().empty());
}

namespace {

// Answers the About box with its link's label, when the link shows whole
// inside the box.
class read_about_link : public wxExpectModalBase<wxGenericAboutDialog, read_about_link> {
public:
    mutable std::string whole_link;
    mutable int links = 0;

protected:
    int OnInvoked(wxGenericAboutDialog* box) const override
    {
        look_in(box, box);
        return wxID_OK;
    }

private:
    void look_in(wxWindow* window, wxWindow* box) const
    {
        for (wxWindow* child : window->GetChildren()) {
            if (auto* link = dynamic_cast<wxHyperlinkCtrl*>(child)) {
                ++links;
                const wxRect in_box(box->ScreenToClient(link->GetScreenPosition()), link->GetSize());
                if (link->GetSize().GetWidth() >= link->GetBestSize().GetWidth() &&
                    wxRect(wxPoint(), box->GetClientSize()).Contains(in_box))
                    whole_link = link->GetLabel().utf8_string();
            }
            look_in(child, box);
        }
    }
};

}  // namespace

// A short label for the user guide's long address, whole at every scale
// (tests/windows/dpi_scaling.sh runs it at 144 and 192 DPI, scale_test at
// twice GTK's scale).
TEST_F(layout_test, about_box_link_reads_user_guide_and_shows_whole)
{
    start_running();
    read_about_link about;
    wxTEST_DIALOG(click(main_window->about_button), about);
    EXPECT_EQ(about.links, 1);
    EXPECT_EQ(about.whole_link, "User guide");
}

// The main and setup windows hold their controls on the frame itself, the
// history window on a panel: all show the one background of a panel.
TEST_F(layout_test, every_window_has_the_normal_background)
{
    const wxColour normal = wxPanel::GetClassDefaultAttributes().colBg;
    ASSERT_TRUE(normal.IsOk());
    SetupFrame* setup = setup_window = new SetupFrame("Setup", [] { start_session(); });
    EXPECT_EQ(setup->GetBackgroundColour(), normal);
    setup->Destroy();
    setup_window = nullptr;

    fs::path plan = make_file("plan.txt", "p");
    write_store({plan}, {0});
    start_running();
    EXPECT_EQ(main_window->GetBackgroundColour(), normal);
    HistoryFrame* history = show_history(catalogue->files[0]);
    ASSERT_NE(history, nullptr);
    const wxWindowList& inside = history->GetChildren();
    ASSERT_FALSE(inside.empty());
    EXPECT_EQ(inside.front()->GetBackgroundColour(), normal);  // its panel
}

TEST_F(layout_test, icon_in_the_working_directory_comes_first)
{
    wxImage picture(24, 24);
    picture.SetRGB(wxRect(0, 0, 24, 24), 200, 30, 30);
    ASSERT_TRUE(picture.SaveFile("my.ico", wxBITMAP_TYPE_ICO));  // the test's working directory
    wxIconBundle icons = program_icons();
    ASSERT_EQ(icons.GetIconCount(), 1u);
    EXPECT_EQ(icons.GetIconByIndex(0).GetWidth(), 24);
}

TEST_F(layout_test, damaged_icon_falls_back_without_a_message)
{
    write_bytes(root / "my.ico", "not an icon");
    EXPECT_EQ(program_icons().GetIconCount(), icon_file_sizes().size());  // the resources' icon
    EXPECT_TRUE(errors().empty());
}
