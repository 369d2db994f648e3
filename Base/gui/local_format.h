// Dates, times and sizes shown to the person, written the way their own
// locale writes them. Only what the windows show goes through here: the
// store files and the settings file keep their fixed formats, which no
// locale touches.
#pragma once

#include <wx/string.h>
#include <wx/uilocale.h>

#include <cstdint>
#include <string>

// The person's locale for what the windows show (dates, times, numbers),
// once at start. Returns false when the system's locale is not available;
// the program then goes on in the plain "C" conventions.
bool use_the_persons_locale();

// An instant (nanoseconds since 1970, UTC) as local date and time to the
// second, always with a four-digit year.
wxString date_time_text(std::int64_t since_1970_ns, const wxUILocale& locale = wxUILocale::GetCurrent());

// A size: "1 byte", "N bytes" below 1024, then KB, MB, GB, TB (of 1024)
// with one decimal and the locale's decimal mark.
wxString size_text(std::uint64_t bytes, const wxUILocale& locale = wxUILocale::GetCurrent());
// The same in UTF-8, for the engine's lines that carry a size.
std::string local_size_text(std::uint64_t bytes);

// A strftime-style date format with every two-digit year made four-digit,
// compound conversions spelt out first (so "%D" gets one too).
wxString with_four_digit_years(const wxString& date_format);
// "%T", "%R", "%r", "%D", "%F" replaced by the single conversions they
// stand for; "%%" and everything else kept.
wxString spelt_out(const wxString& format);
wxString four_digit_years(const wxString& date_format);
