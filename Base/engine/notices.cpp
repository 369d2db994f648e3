/*
 * Keeps one process-wide pointer to the sink in use, starting at a toolkit-backed default. The
 * pointer is followed at each notices() call and never owned, so a replacement must outlive its
 * use.
 */
#include "notices.h"

#include <wx/log.h>
#include <wx/utils.h>

namespace {

class log_sink final : public notice_sink {
public:
    // Passed as an argument, so a percent sign in the text is not read as a format.
    void error(const std::string& text) override { wxLogError("%s", wxString::FromUTF8(text)); }
    std::unique_ptr<busy_notice> busy(const std::string&) override { return std::make_unique<busy_notice>(); }
    void wait_seconds(int seconds) override { wxSleep(seconds); }
};

log_sink default_sink;
notice_sink* current_sink = &default_sink;

}  // namespace

notice_sink& notices()
{
    return *current_sink;
}

notice_sink* set_notice_sink(notice_sink* sink)
{
    notice_sink* previous = current_sink;
    current_sink = sink != nullptr ? sink : &default_sink;
    return previous;
}
