// Times the main window's fill_list on a catalogue of N records, against a
// bare virtual list control showing the same rows (the least the toolkit
// needs) and a plain report list filled row by row (the usual way).
//
//   orlendax_list_bench --rows N     prints: ours baseline peer (seconds)
//   orlendax_list_bench --history N  prints: ours baseline (seconds): the
//       history window of a file with N versions opened and painted,
//       against a bare virtual list of as many rows made and painted
//
// Each time is a refill of an already filled list followed by a synchronous
// repaint of what is visible, since that is what a Refresh costs the user.
// Needs a display (run it under xvfb-run).
#include "catalogue.h"
#include "disk.h"
#include "history_window.h"
#include "main_window.h"
#include "tray_icon.h"
#include "version_engine.h"

#include <wx/app.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/listctrl.h>
#include <wx/log.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

const int repeats = 5;

// The records never touch a disk: a list needs only their paths and counts.
class no_disk : public file_system {
public:
    std::int32_t last_write_time(const fs::path&) override { return 0; }
    void create_directory(const fs::path&) override {}
    bool remove(const fs::path&) override { return false; }
};

void make_catalogue(int rows)
{
    catalogue = std::make_shared<core>("/home/user/Orlendax");
    for (int i = 0; i < rows; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "/home/user/Documents/folder_%d/doc_%06d.docx", i / 100, i);
        monitored_file record{fs::path(name)};
        record.version_count = i % 51;
        catalogue->files.push_back(record);
    }
}

std::vector<std::wstring> row_texts(const monitored_file& record, size_t n)
{
    return {std::to_wstring(n + 1), record.path.filename().wstring(), record.path.wstring(),
            std::to_wstring(record.version_count)};
}

// The least a list needs: the control asks for the visible cells only.
class bare_virtual_list : public wxListCtrl {
public:
    explicit bare_virtual_list(wxWindow* parent)
        : wxListCtrl(parent, wxID_ANY, wxDefaultPosition, wxSize(400, 400),
                     wxLC_REPORT | wxLC_VIRTUAL | wxLC_SINGLE_SEL | wxLC_HRULES | wxLC_VRULES)
    {
        add_columns(this);
    }
    void fill()
    {
        SetItemCount(static_cast<long>(catalogue->files.size()));
        Refresh();
    }
    static void add_columns(wxListCtrl* list)
    {
        const std::pair<const char*, int> columns[] = {
            {"#", 20}, {"File Name", 125}, {"File Location", 110}, {"No. of Versions", 300}};
        for (int c = 0; c < 4; ++c) {
            list->InsertColumn(c, columns[c].first);
            list->SetColumnWidth(c, columns[c].second);
        }
    }

private:
    wxString OnGetItemText(long item, long column) const override
    {
        return row_texts(catalogue->files.at(static_cast<size_t>(item)), static_cast<size_t>(item))
            .at(static_cast<size_t>(column));
    }
};

// The usual way: every cell of every row put into the control.
void fill_plain(wxListCtrl* list)
{
    list->DeleteAllItems();
    const std::vector<monitored_file>& files = catalogue->files;
    for (size_t n = 0; n < files.size(); ++n) {
        std::vector<std::wstring> texts = row_texts(files.at(n), n);
        long row = list->InsertItem(static_cast<long>(n), texts[0]);
        for (int c = 1; c < 4; ++c)
            list->SetItem(row, c, texts[c]);
    }
}

// A frame whose only child, the list, fills it at the main window's list
// size, so every contender paints as many rows.
wxFrame* list_frame(const char* title)
{
    auto* frame = new wxFrame(nullptr, wxID_ANY, title);
    frame->SetClientSize(wxSize(400, 400));
    return frame;
}

template <typename Fill>
double timed_refills(wxWindow* frame, wxListCtrl* list, Fill fill)
{
    frame->Show();
    wxTheApp->Yield();
    fill();  // the first fill, as start-up does; refills are what is timed
    list->Update();
    wxTheApp->Yield();
    std::vector<double> times;
    for (int i = 0; i < repeats; ++i) {
        auto begin = std::chrono::steady_clock::now();
        fill();
        list->Update();
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
        wxTheApp->Yield();
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// A file with `versions` versions on the real disk, below `root`, in a
// catalogue whose versions folder is `root`/Orlendax: as the program always
// runs, every look below that folder is confined to it.
monitored_file& history_of(const fs::path& root, int versions)
{
    fs::create_directories(root / "files");
    fs::path file = root / "files" / "report.odt";
    std::ofstream(file.string()) << "now";
    catalogue = std::make_shared<core>(root / "Orlendax");
    catalogue->add_file(file);
    monitored_file& record = catalogue->files.front();
    for (int k = 1; k <= versions; ++k)
        std::ofstream(version_file_path(record, k).string()) << k;
    record.version_count = versions;
    return record;
}

// One read of the folder and a look at each entry, from the open folder:
// the least a listing needs.
size_t listed_and_looked_at(const fs::path& folder)
{
    size_t seen = 0;
    DIR* dir = ::opendir(folder.c_str());
    while (dirent* entry = ::readdir(dir)) {
        struct stat info;
        if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0)
            seen += static_cast<size_t>(info.st_size > 0);
    }
    ::closedir(dir);
    return seen;
}

// The least a history needs: a virtual list of three columns whose cells
// cost nothing to make.
class bare_history_list : public wxListCtrl {
public:
    bare_history_list(wxWindow* parent, long rows)
        : wxListCtrl(parent, wxID_ANY, wxDefaultPosition, wxSize(540, 400),
                     wxLC_REPORT | wxLC_VIRTUAL | wxLC_SINGLE_SEL | wxLC_HRULES | wxLC_VRULES)
    {
        for (const char* header : {"Version", "Saved", "Size"})
            AppendColumn(header);
        SetItemCount(rows);
    }

private:
    wxString OnGetItemText(long item, long) const override { return wxString::Format("%ld", item); }
};

// Opening the window is what is timed: listing the folder, making the
// window and painting its rows. Each contender is made afresh each time.
template <typename Open>
double timed_openings(Open open)
{
    std::vector<double> times;
    for (int i = 0; i < repeats; ++i) {
        auto begin = std::chrono::steady_clock::now();
        wxWindow* window = open();
        window->Update();
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
        window->Destroy();
        wxTheApp->Yield();
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

int run_history(int versions)
{
    fs::path root = fs::temp_directory_path() / fs::unique_path("orlendax-history-bench-%%%%%%");
    const monitored_file& record = history_of(root, versions);
    double ours = timed_openings([&] {
        HistoryFrame* window = show_history(record);
        return static_cast<wxWindow*>(window);
    });
    double baseline = timed_openings([&] {
        wxFrame* frame = list_frame("bare virtual list");
        new bare_history_list(frame, versions + 1);
        frame->Show();
        return static_cast<wxWindow*>(frame);
    });
    std::vector<double> listings;
    for (int i = 0; i < repeats; ++i) {
        auto begin = std::chrono::steady_clock::now();
        listed_and_looked_at(record.version_folder);
        listings.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
    }
    std::sort(listings.begin(), listings.end());
    fs::remove_all(root);
    std::cout << ours << " " << baseline << " " << listings[listings.size() / 2] << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    bool history = argc == 3 && std::string(argv[1]) == "--history";
    if (argc != 3 || (std::string(argv[1]) != "--rows" && !history)) {
        std::cerr << "usage: orlendax_list_bench --rows N | --history N\n";
        return 2;
    }
    int rows = std::stoi(argv[2]);
    // The main list's records never touch a disk; a history lists a real
    // folder.
    no_disk fake;
    if (!history) {
        set_disk(&fake);
        make_catalogue(rows);
    }

    // The application object is the program's own, but its start-up is not
    // run: only the window is wanted.
    if (!wxEntryStart(argc, argv)) {
        std::cerr << "cannot start the toolkit (is DISPLAY set?)\n";
        return 1;
    }
    wxInitAllImageHandlers();
    // Messages go to the terminal: no message box may wait for a user.
    delete wxLog::SetActiveTarget(new wxLogStderr);
    wxSetAssertHandler([](const wxString& file, int line, const wxString&, const wxString& condition,
                          const wxString& message) {
        std::cerr << "toolkit assertion at " << file.utf8_string() << ":" << line << ": "
                  << condition.utf8_string() << " " << message.utf8_string() << "\n";
        std::exit(1);
    });
    if (history) {
        int status = run_history(rows);
        catalogue.reset();
        wxEntryCleanup();
        return status;
    }
    double ours, baseline, peer;
    {
        auto* frame = new MyFrame("Orlendax", tray_icon_reachable);
        ours = timed_refills(frame, frame->list, [&] { frame->fill_list(); });
        frame->Destroy();
    }
    {
        wxFrame* frame = list_frame("bare virtual list");
        auto* list = new bare_virtual_list(frame);
        baseline = timed_refills(frame, list, [&] { list->fill(); });
        frame->Destroy();
    }
    {
        wxFrame* frame = list_frame("plain report list");
        auto* list = new wxListCtrl(frame, wxID_ANY, wxDefaultPosition, wxSize(400, 400),
                                    wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_HRULES | wxLC_VRULES);
        bare_virtual_list::add_columns(list);
        peer = timed_refills(frame, list, [&] { fill_plain(list); });
        frame->Destroy();
    }
    wxTheApp->Yield();
    catalogue.reset();
    wxEntryCleanup();
    set_disk(nullptr);
    std::cout << ours << " " << baseline << " " << peer << "\n";
    return 0;
}
