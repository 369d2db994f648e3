#include "local_format.h"

#include <wx/datetime.h>

#include <algorithm>
#include <iterator>
#include <utility>
#include <string>

bool use_the_persons_locale()
{
    return wxUILocale::UseDefault();
}

wxString with_four_digit_years(const wxString& date_format)
{
    return four_digit_years(spelt_out(date_format));
}

wxString spelt_out(const wxString& format)
{
    // The toolkit writes dates outside the C library's range itself, and
    // knows only the single conversions.
    static const std::pair<wxUniChar, const char*> compounds[] = {
        {'T', "%H:%M:%S"}, {'R', "%H:%M"}, {'r', "%I:%M:%S %p"}, {'D', "%m/%d/%y"}, {'F', "%Y-%m-%d"}};
    wxString result;
    for (auto at = format.begin(); at != format.end(); ++at) {
        if (*at != '%' || at + 1 == format.end()) {
            result += *at;
            continue;
        }
        const wxUniChar conversion = *++at;
        const auto compound = std::find_if(std::begin(compounds), std::end(compounds),
                                           [&](const auto& one) { return one.first == conversion; });
        if (compound != std::end(compounds))
            result += compound->second;
        else
            result << '%' << conversion;
    }
    return result;
}

wxString four_digit_years(const wxString& date_format)
{
    wxString result;
    for (auto at = date_format.begin(); at != date_format.end(); ++at) {
        result += *at;
        if (*at != '%' || at + 1 == date_format.end())
            continue;
        ++at;  // the conversion, kept whole so "%%y" stays a literal 'y'
        wxUniChar conversion = *at;
        // Era and alternative-digit modifiers stand before the letter.
        if ((conversion == 'E' || conversion == 'O') && at + 1 != date_format.end()) {
            result += conversion;
            conversion = *++at;
        }
        result += conversion == 'y' ? wxUniChar('Y') : conversion;
    }
    return result;
}

namespace {

wxString locale_info(const wxUILocale& locale, wxLocaleInfo what, wxLocaleCategory category, const char* fallback)
{
    wxString text = locale.GetInfo(what, category);
    return text.empty() ? wxString(fallback) : text;
}

}  // namespace

wxString date_time_text(std::int64_t since_1970_ns, const wxUILocale& locale)
{
    std::int64_t seconds = since_1970_ns / 1'000'000'000;
    if (since_1970_ns < 0 && since_1970_ns % 1'000'000'000 != 0)
        --seconds;  // before 1970: still the second it falls in
    const wxString date = with_four_digit_years(
        locale_info(locale, wxLOCALE_SHORT_DATE_FMT, wxLOCALE_CAT_DATE, "%m/%d/%Y"));
    const wxString time = spelt_out(locale_info(locale, wxLOCALE_TIME_FMT, wxLOCALE_CAT_DATE, "%H:%M:%S"));
    // From milliseconds, not a time_t: the toolkit takes a time_t only
    // between 1970 and 2038 on Windows (a long there is 32 bits), and writes
    // the dates outside that range itself.
    return wxDateTime(wxLongLong(seconds) * 1000).Format(date + " " + time);
}

wxString size_text(std::uint64_t bytes, const wxUILocale& locale)
{
    if (bytes == 1)
        return "1 byte";
    if (bytes < 1024)
        return std::to_string(bytes) + " bytes";
    // Tenths counted in whole numbers, rounded half up, so no C library
    // conversion (and no process-wide locale) decides the digits; a value
    // that rounds to 1024 of one unit is shown as 1.0 of the next.
    static const char* const units[] = {"KB", "MB", "GB", "TB"};
    std::uint64_t unit_size = 1024;
    size_t unit = 0;
    auto tenths_of = [&](std::uint64_t size) {
        return static_cast<std::uint64_t>((static_cast<long double>(bytes) * 10 + size / 2.0L) / size);
    };
    while (unit + 1 < std::size(units) && tenths_of(unit_size) >= 10240) {
        unit_size *= 1024;
        ++unit;
    }
    const std::uint64_t tenths = tenths_of(unit_size);
    const wxString decimal_mark = locale_info(locale, wxLOCALE_DECIMAL_POINT, wxLOCALE_CAT_NUMBER, ".");
    return std::to_string(tenths / 10) + decimal_mark + std::to_string(tenths % 10) + " " + units[unit];
}

std::string local_size_text(std::uint64_t bytes)
{
    return size_text(bytes).utf8_string();
}
