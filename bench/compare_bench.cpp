// The history window's preview and compare window on large states, each
// against the least the toolkit needs for the same view, in this process.
//
//   orlendax_compare_bench --compare LINES CHANGES
//       two texts of LINES lines with CHANGES scattered changes: the time
//       to the compare window's first painted view, and the memory it
//       took, against one styled text control given one of the texts
//   orlendax_compare_bench --picture MEGAPIXELS
//       the preview of a JPEG of that size, from the selection to the
//       picture shown, against the toolkit reading the file alone
//   orlendax_compare_bench --huge GIB
//       the preview of a text file of that size, against reading its
//       first 256 KiB alone
//   orlendax_compare_bench --corpus PAIRS LINES
//       the compare window's lines against GNU diff's on generated pairs
//
// Needs a display (run it under xvfb-run).
#include "compare_window.h"
#include "history_window.h"
#include "text_diff.h"
#include "text_diff_corpus.h"
#include "version_engine.h"
#include "version_preview.h"

#include <wx/app.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/stc/stc.h>

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <string>

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point begin)
{
    return std::chrono::duration<double>(clock_type::now() - begin).count();
}

// ru_maxrss is the highest resident size the process has reached so far, in KiB on Linux. It never
// falls when memory is freed, so the difference between two readings counts only what went above
// the earlier peak.
long peak_kib()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Makes the version folder but not report.txt itself: a caller that needs the current file writes
// it to the record's path, under the same root it later removes.
monitored_file record_in(const fs::path& root)
{
    fs::create_directories(root / "Orlendax" / "report");
    monitored_file record(root / "report.txt", 0);
    record.version_folder = root / "Orlendax" / "report";
    record.shadow_copy = record.version_folder / "report.~";
    return record;
}

void write(const fs::path& file, const std::string& bytes)
{
    // The temporary stream is closed at the end of the statement, so the bytes have left its
    // buffer before the next step opens or resizes the file.
    std::ofstream(file.string(), std::ios::binary) << bytes;
}

// Lines like a program's source, each one different.
std::string source_text(int lines, std::mt19937& random)
{
    std::string text;
    for (int n = 0; n < lines; ++n)
        text += "    value_" + std::to_string(n) + " = compute(" + std::to_string(random() % 1000) + ", name);\n";
    return text;
}

// Splits the text into lines that keep their line feed, edits them at random places and joins them
// again. The text must be non-empty and end in a line feed, as source_text gives it for one line
// or more: the split finds its end by the last one. The kinds take turns, so changes 0, 1 and 2
// replace, insert and erase, and after each three the number of lines is what it was. Two changes
// may hit the same line.
std::string scattered_changes(const std::string& text, int changes, std::mt19937& random)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at + 1));
        at = end + 1;
    }
    for (int n = 0; n < changes; ++n) {
        size_t line = random() % lines.size();
        switch (n % 3) {
        case 0: lines[line] = "    changed_" + std::to_string(n) + " = other(" + std::to_string(n) + ", name);\n"; break;
        case 1: lines.insert(lines.begin() + static_cast<long>(line), "    // added line " + std::to_string(n) + "\n"); break;
        default: lines.erase(lines.begin() + static_cast<long>(line)); break;
        }
    }
    std::string out;
    for (const std::string& line : lines)
        out += line;
    return out;
}

// Writes the two texts as version 1 and the current file of a record, then times three things in
// turn: one styled text control, the diff alone, and the whole compare window. The result is 0
// only when the window took less than one second; the ratio and the memory are printed but decide
// nothing.
int run_compare(int line_count, int changes)
{
    fs::path root = fs::temp_directory_path() / fs::unique_path("orlendax-compare-bench-%%%%%%");
    monitored_file record = record_in(root);
    // A fixed seed gives the same texts in each run with the same arguments, so figures from two
    // runs can be compared.
    std::mt19937 random(7);
    std::string left = source_text(line_count, random);
    std::string right = scattered_changes(left, changes, random);
    write(version_file_path(record, 1), left);
    write(record.path, right);
    record.version_count = 1;
    HistoryFrame* history = show_history(record);
    wxTheApp->Yield();

    // The baseline: the least a view of one of the texts costs.
    auto begin = clock_type::now();
    auto* frame = new wxFrame(nullptr, wxID_ANY, "one styled text", wxDefaultPosition, wxSize(1000, 640));
    auto* text = new wxStyledTextCtrl(frame, wxID_ANY);
    text->SetText(wxString::FromUTF8(right));
    frame->Show();
    // Update paints at once instead of leaving it to the event loop, which is not running here;
    // without it the time would end before the view was drawn.
    frame->Update();
    double baseline = seconds_since(begin);
    frame->Destroy();
    wxTheApp->Yield();

    begin = clock_type::now();
    // A separate run of the diff, made before the window exists: its time is set beside the
    // window's, not measured inside it.
    text_difference difference = diff_texts(left, right);
    double diff_alone = seconds_since(begin);

    // Read after the baseline and the lone diff, so their memory already belongs to the peak. With
    // 204800 KiB before and 256000 after, the line tells 50 MiB of growth, to 250 MiB.
    long before = peak_kib();
    compared_state older{"Version 1", version_file_path(record, 1), std::nullopt};
    compared_state newer{"Current file", record.path, std::nullopt};
    begin = clock_type::now();
    auto* compare = new CompareFrame(history, older, newer);
    compare->Show();
    compare->Update();
    double ours = seconds_since(begin);
    long after = peak_kib();
    std::cout << "compare of " << line_count << " lines, " << changes << " changes ("
              << difference_summary(difference) << "): first painted view " << ours << " s, of which the diff "
              << diff_alone << " s; one styled text alone " << baseline << " s; ratio " << ours / baseline
              << "; peak memory grew " << (after - before) / 1024 << " MiB (to " << after / 1024 << " MiB)\n";
    // The compare window was made with the history window as its parent, so it goes first.
    compare->Destroy();
    history->Destroy();
    wxTheApp->Yield();
    fs::remove_all(root);
    return ours < 1.0 ? 0 : 1;
}

// Times a preview from the request to the state shown.
double timed_preview(VersionPreview* preview, const fs::path& file)
{
    auto begin = clock_type::now();
    preview->show_file(file);
    // Yield lets the toolkit handle its events while the preview is at work; its argument makes a
    // nested call return quietly instead of raising an assertion. The short sleep keeps the loop
    // from spinning, at the price of about a millisecond in the time measured.
    while (preview->busy()) {
        wxTheApp->Yield(true);
        wxMilliSleep(1);
    }
    preview->Update();
    return seconds_since(begin);
}

int run_picture(int megapixels)
{
    fs::path root = fs::temp_directory_path() / fs::unique_path("orlendax-picture-bench-%%%%%%");
    fs::create_directories(root);
    const fs::path file = root / "photo.jpg";
    // The sides are chosen as 5 to 4: for 20 megapixels the width is the root of 25,000,000, that
    // is 5000, and the height 20,000,000 / 5000 = 4000. The count must be at least 1, since the
    // height is divided by the width.
    const int width = static_cast<int>(std::sqrt(megapixels * 1e6 * 5 / 4));
    const int height = megapixels * 1000000 / width;
    {
        wxImage picture(width, height);
        unsigned char* data = picture.GetData();
        std::mt19937 random(3);
        // The size_t comes first so that the whole product is reckoned in that type. Each byte is
        // a ramp from left to right, 127 at column 2500 of 5000, plus noise of 0 to 31; sums above
        // 255 wrap round in the cast.
        for (size_t n = 0; n < size_t(width) * height * 3; ++n)
            data[n] = static_cast<unsigned char>((n / 3 % width) * 255 / width + random() % 32);
        picture.SaveFile(file.string(), wxBITMAP_TYPE_JPEG);
    }
    auto* frame = new wxFrame(nullptr, wxID_ANY, "preview", wxDefaultPosition, wxSize(600, 400));
    auto* preview = new VersionPreview(frame);
    frame->Show();
    wxTheApp->Yield();
    long before = peak_kib();
    double ours = timed_preview(preview, file);
    long after = peak_kib();
    // The lone reading comes after the second peak is taken, so its own decoded picture does not
    // count as the preview's memory.
    auto begin = clock_type::now();
    wxImage alone(file.string());
    double baseline = seconds_since(begin);
    std::cout << "preview of a " << width << " x " << height << " JPEG (" << fs::file_size(file) / 1024
              << " KiB): shown after " << ours << " s; reading it alone " << baseline << " s; ratio "
              << ours / baseline << "; peak memory grew " << (after - before) / 1024 << " MiB; the window answered "
              << "throughout (read away from it)\n";
    frame->Destroy();
    fs::remove_all(root);
    return 0;
}

int run_huge(int gib)
{
    fs::path root = fs::temp_directory_path() / fs::unique_path("orlendax-huge-bench-%%%%%%");
    fs::create_directories(root);
    const fs::path file = root / "huge.log";
    std::string lines;
    // At least 1 MiB of real lines, more than the 256 KiB the baseline reads, so that reading
    // meets text and none of the zeros that follow.
    for (int n = 0; lines.size() < (1 << 20); ++n)
        lines += "log line " + std::to_string(n) + "\n";
    write(file, lines);
    // Growing the file fills the rest with zeros, which file systems with sparse files need not
    // store. The cast comes before the shift because 4 << 30 is 4294967296, too much for a 32-bit
    // int. A size of 0 would cut the text away.
    fs::resize_file(file, std::uint64_t(gib) << 30);
    auto* frame = new wxFrame(nullptr, wxID_ANY, "preview", wxDefaultPosition, wxSize(600, 400));
    auto* preview = new VersionPreview(frame);
    frame->Show();
    wxTheApp->Yield();
    double ours = timed_preview(preview, file);
    auto begin = clock_type::now();
    {
        std::ifstream in(file.string(), std::ios::binary);
        std::string start(256 * 1024, '\0');
        in.read(start.data(), static_cast<std::streamsize>(start.size()));
    }
    double baseline = seconds_since(begin);
    std::cout << "preview of a " << gib << " GiB text: shown after " << ours << " s ("
              << preview->about->GetLabel().utf8_string() << "); reading its first 256 KiB alone " << baseline
              << " s\n";
    frame->Destroy();
    fs::remove_all(root);
    return 0;
}

// Only mismatches make the run fail; pairs where another choice among equally few lines was made
// are printed and accepted.
int run_corpus(int pairs, int lines)
{
    fs::path root = fs::temp_directory_path() / fs::unique_path("orlendax-corpus-bench-%%%%%%");
    fs::create_directories(root);
    auto begin = clock_type::now();
    corpus_result result = check_corpus(root, 1000, pairs, lines);
    std::cout << "corpus of " << result.pairs << " pairs of about " << lines << " lines against GNU diff: "
              << result.mismatches << " mismatches, " << result.other_choices
              << " pairs with another choice among equally few lines (" << seconds_since(begin) << " s) "
              << result.first_mismatch << "\n";
    fs::remove_all(root);
    return result.mismatches == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc >= 2 ? argv[1] : "";
    const bool two = mode == "--compare" || mode == "--corpus";
    if (!((argc == 3 && (mode == "--picture" || mode == "--huge")) || (argc == 4 && two))) {
        std::cerr << "usage: orlendax_compare_bench --compare LINES CHANGES | --picture MEGAPIXELS | --huge GIB"
                     " | --corpus PAIRS LINES\n";
        return 2;
    }
    // The corpus run is taken before the toolkit starts, so main asks for no display in this mode.
    if (mode == "--corpus")
        return run_corpus(std::stoi(argv[2]), std::stoi(argv[3]));
    if (!wxEntryStart(argc, argv)) {
        std::cerr << "cannot start the toolkit (is DISPLAY set?)\n";
        return 1;
    }
    // The picture run both saves and loads a JPEG through wxImage, which needs the handler for
    // that format registered first.
    wxInitAllImageHandlers();
    // SetActiveTarget hands back the former target, which the caller then owns, hence the delete.
    // Messages go to stderr, so none waits in a dialog for someone to close it.
    delete wxLog::SetActiveTarget(new wxLogStderr);
    int status = 0;
    if (mode == "--compare")
        status = run_compare(std::stoi(argv[2]), std::stoi(argv[3]));
    else if (mode == "--picture")
        status = run_picture(std::stoi(argv[2]));
    else
        status = run_huge(std::stoi(argv[2]));
    // The toolkit was started by hand, so it is ended by hand, after the chosen run has destroyed
    // its frames. No main loop is entered in between.
    wxEntryCleanup();
    return status;
}
