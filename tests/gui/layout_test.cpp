// What the windows look like: labels, ids, sizes and the order of things.
#include "gui_test.h"

#include <wx/filename.h>
#include <wx/image.h>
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
        return {16, 32, 48, 64, 96, 128};
    return {16, 32, 48, 64, 96, 128, 256};
}

wxRect rect_of(wxWindow* window)
{
    return window->GetRect();
}

}  // namespace

TEST_F(layout_test, main_window_has_the_list_and_four_buttons_in_order)
{
    catalogue = std::make_shared<core>(home_folder);
    MyFrame* frame = main_window = new MyFrame("Orlendax");
    frame->Show();
    settle();

    EXPECT_EQ(frame->GetTitle(), "Orlendax");
    EXPECT_TRUE(main_window_alive);
    EXPECT_EQ(frame->group_box->GetLabel(), "Files being monitored");
    EXPECT_EQ(frame->GetSizer(), frame->top_sizer);

    MyListCtrl* list = frame->list;
    EXPECT_EQ(list->GetId(), list_id);
    EXPECT_EQ(list->GetSize(), wxSize(400, 400));
    EXPECT_EQ(list->GetWindowStyleFlag() & (wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_HRULES | wxLC_VRULES),
              wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_HRULES | wxLC_VRULES);
    EXPECT_TRUE(list->IsVirtual());
    EXPECT_FALSE(list->has_selection);
    std::vector<std::pair<std::string, int>> columns;
    for (int column = 0; column < list->GetColumnCount(); ++column) {
        wxListItem item;
        item.SetMask(wxLIST_MASK_TEXT | wxLIST_MASK_WIDTH);
        list->GetColumn(column, item);
        columns.emplace_back(item.GetText().utf8_string(), item.GetWidth());
    }
    EXPECT_THAT(columns, ElementsAre(std::make_pair("#", 20), std::make_pair("File Name", 125),
                                     std::make_pair("File Location", 110), std::make_pair("No. of Versions", 300)));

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
    EXPECT_EQ(rect_of(frame->add_button).GetTop() - rect_of(frame->refresh_button).GetBottom() - 1, 5 + 20 + 5);
    EXPECT_EQ(rect_of(frame->remove_button).GetTop() - rect_of(frame->add_button).GetBottom() - 1, 5 + 5);
    EXPECT_EQ(rect_of(frame->about_button).GetTop() - rect_of(frame->remove_button).GetBottom() - 1,
              5 + 200 + 5);

    // Opens at its smallest size and can only grow.
    EXPECT_EQ(frame->GetMinSize(), frame->GetSize());
    EXPECT_EQ(frame->GetClientSize(), frame->top_sizer->GetMinSize());
}

TEST_F(layout_test, empty_catalogue_shows_only_the_headers)
{
    start_running();
    EXPECT_EQ(main_window->list->GetItemCount(), 0);
    EXPECT_EQ(main_window->list->GetColumnCount(), 4);
}

TEST_F(layout_test, setup_window_is_one_row_of_question_and_button)
{
    SetupFrame* frame = setup_window = new SetupFrame("Setup");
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
    EXPECT_EQ(text_item->GetBorder(), 8);
    EXPECT_EQ(button_item->GetBorder(), 5);
    EXPECT_EQ(text_item->GetFlag() & wxALL, wxALL);
    EXPECT_EQ(button_item->GetFlag() & wxALL, wxALL);
    EXPECT_EQ(rect_of(frame->prompt_text).GetTopLeft(), wxPoint(8, 8));
    EXPECT_EQ(rect_of(frame->choose_button).GetLeft(), rect_of(frame->prompt_text).GetRight() + 1 + 8 + 5);
    EXPECT_EQ(rect_of(frame->choose_button).GetTop(), 5);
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
