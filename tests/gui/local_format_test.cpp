// Dates, times and sizes in the person's own locale, and nothing the
// program stores changed by it.
#include "gui_test.h"
#include "history_window.h"
#include "local_format.h"
#include "settings.h"

#include <gmock/gmock.h>
#include <wx/datetime.h>

#include <cstdlib>
#include <iostream>
#include <locale>
#include <string>


namespace {

// Nanoseconds since 1970 of a local wall-clock time, as the toolkit
// converts it (the C library's own conversion stops at 1970 on Windows).
std::int64_t local_instant_ns(int day, int month, int year, int hour, int minute, int second)
{
    const wxDateTime wall(static_cast<wxDateTime::wxDateTime_t>(day), static_cast<wxDateTime::Month>(month - 1), year,
                          static_cast<wxDateTime::wxDateTime_t>(hour), static_cast<wxDateTime::wxDateTime_t>(minute),
                          static_cast<wxDateTime::wxDateTime_t>(second));
    return static_cast<std::int64_t>(wall.GetValue().GetValue()) * 1'000'000;
}

}  // namespace

TEST(local_format, two_digit_years_become_four_and_nothing_else_changes)
{
    const std::pair<const char*, const char*> cases[] = {
        {"%d/%m/%y", "%d/%m/%Y"},        // en_GB on glibc
        {"%m/%d/%y", "%m/%d/%Y"},        // the C locale
        {"%d.%m.%Y", "%d.%m.%Y"},        // already four digits
        {"%y-%m-%d %%y", "%Y-%m-%d %%y"},  // a literal "%y" after "%%" stays
        {"%Ey/%Oy", "%EY/%OY"},          // modified conversions too
        {"%d/%m/%", "%d/%m/%"},          // a lone '%' at the end is kept
        {"%D %T", "%m/%d/%Y %H:%M:%S"},  // compounds spelt out, then made four-digit
    };
    for (const auto& [format, expected] : cases)
        EXPECT_EQ(with_four_digit_years(format).utf8_string(), expected) << format;
}

TEST(local_format, each_locale_writes_dates_and_sizes_its_own_way)
{
    struct locale_case {
        const char* tag;
        const char* date_time;
        const char* sizes;  // 1536 bytes, 1 MiB, 1023.95 KiB (rounds up into MB)
    };
    const locale_case cases[] = {
        {"de-DE", "04.01.2027 03:20:31", "1,5 KB|1,0 MB|1,0 MB"},
        {"en-GB", "04/01/2027 03:20:31", "1.5 KB|1.0 MB|1.0 MB"},
    };
    const std::int64_t instant = local_instant_ns(4, 1, 2027, 3, 20, 31) + 999'000'000;
    int tried = 0;
    for (const locale_case& one : cases) {
        const wxUILocale locale = wxUILocale::FromTag(one.tag);
        if (!locale.IsSupported()) {
            std::cerr << "locale " << one.tag << " is not available here (generate it: localedef)\n";
            continue;
        }
        ++tried;
        EXPECT_EQ(date_time_text(instant, locale).utf8_string(), one.date_time) << one.tag;
        const std::string sizes = (size_text(1536, locale) + "|" + size_text(1024 * 1024, locale) + "|" +
                                   size_text(1024 * 1024 - 51, locale))
                                      .utf8_string();
        EXPECT_EQ(sizes, one.sizes) << one.tag;
        // Below a kilobyte the count is written out, whatever the locale.
        EXPECT_EQ(size_text(0, locale), "0 bytes");
        EXPECT_EQ(size_text(1, locale), "1 byte");
        EXPECT_EQ(size_text(1023, locale), "1023 bytes");
    }
    if (tried == 0)
        GTEST_SKIP() << "neither de_DE.UTF-8 nor en_GB.UTF-8 is available on this system";
}

TEST(local_format, sizes_climb_the_units_and_stop_at_the_largest)
{
    const wxUILocale locale = wxUILocale::FromTag("en-GB");
    if (!locale.IsSupported())
        GTEST_SKIP() << "en_GB.UTF-8 is not available on this system";
    const std::uint64_t kib = 1024, mib = kib * kib, gib = mib * kib, tib = gib * kib;
    const std::pair<std::uint64_t, const char*> cases[] = {
        {kib, "1.0 KB"},
        {kib + 51, "1.0 KB"},  // 1.0498 rounds down
        {kib + 52, "1.1 KB"},  // 1.0508 rounds up
        {mib - 1, "1.0 MB"},   // would be 1024.0 KB
        {5 * gib + gib / 2, "5.5 GB"},
        {3 * tib, "3.0 TB"},
        {4096 * tib, "4096.0 TB"},
        {UINT64_MAX, "16777216.0 TB"},
    };
    for (const auto& [bytes, expected] : cases)
        EXPECT_EQ(size_text(bytes, locale).utf8_string(), expected) << bytes;
}

TEST(local_format, instants_before_1970_and_after_2038_are_written_alike)
{
    const wxUILocale locale = wxUILocale::FromTag("de-DE");
    if (!locale.IsSupported())
        GTEST_SKIP() << "de_DE.UTF-8 is not available on this system";
    const std::int64_t instant = local_instant_ns(31, 12, 1969, 23, 59, 58);
    EXPECT_EQ(date_time_text(instant + 500'000'000, locale), date_time_text(instant, locale));
    EXPECT_EQ(date_time_text(instant, locale).utf8_string(), "31.12.1969 23:59:58");
    // Past 2038 too, where the toolkit writes the date itself, not the C
    // library.
    EXPECT_EQ(date_time_text(local_instant_ns(1, 2, 2100, 7, 8, 9), locale).utf8_string(), "01.02.2100 07:08:09");
}

namespace {

using local_format_process_test = gui_test;

}  // namespace

// Run by its own test entry with LC_ALL set to a German locale (the
// process's locale cannot be put back for the tests after it).
TEST_F(local_format_process_test, the_persons_locale_shows_in_the_windows_and_not_in_the_store)
{
    const char* asked = std::getenv("LC_ALL");
    if (asked == nullptr || std::string(asked).rfind("de_DE", 0) != 0)
        GTEST_SKIP() << "runs with LC_ALL=de_DE.UTF-8 only (its own test entry)";
    if (!wxUILocale::FromTag("de-DE").IsSupported())
        GTEST_SKIP() << "de_DE.UTF-8 is not available on this system";
    ASSERT_TRUE(use_the_persons_locale());
    // The C++ streams the store is read and written with keep the classic
    // locale.
    EXPECT_EQ(std::locale().name(), "C");

    const fs::path plan = make_file("plan.txt", std::string(1536, 'p'));
    write_store({plan}, {0});
    start_running();
    const std::int64_t saved = 1'799'025'631;  // 2027-01-04, near 3:20
    write_bytes(plan, std::string(3000, 'q'));
    set_write_time(plan, saved);
    click(main_window->refresh_button);
    settle();
    EXPECT_THAT(errors(), ::testing::IsEmpty());

    // The store's counts and the settings file as in any other locale.
    EXPECT_EQ(read_bytes(total_versions_db), "1");
    program_settings settings;
    settings.keep_versions_automatically = true;
    save_settings(settings_file(), settings);
    EXPECT_TRUE(load_settings(settings_file()).keep_versions_automatically);

    HistoryFrame* window = show_history(catalogue->files[0]);
    ASSERT_NE(window, nullptr);
    settle();
    const auto cell = [&](long row, int column) { return window->list->text(row, static_cast<unsigned>(column)).utf8_string(); };
    EXPECT_EQ(cell(0, 1), date_time_text(saved * 1'000'000'000));
    // German: "dd.mm.yyyy hh:mm:ss" (no regular expression: the test
    // library's own on Windows knows no brackets).
    const std::string german = cell(0, 1);
    EXPECT_TRUE(german.size() == 19 && german[2] == '.' && german[5] == '.' && german.compare(6, 2, "20") == 0 &&
                german[13] == ':' && german[16] == ':')
        << german;
    EXPECT_EQ(cell(0, 2), "2,9 KB");
    EXPECT_EQ(cell(1, 2), "1,5 KB");
}
