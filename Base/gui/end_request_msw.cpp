// The toolkit's part of ending on request under Windows: there are no end
// signals (the end of the session arrives as the toolkit's end-of-session
// event, which closes the windows), and no display connection to lose.
#include "end_request.h"

bool native_box_showing(wxDialog*)
{
    return false;
}

void answer_native_box(wxDialog*)
{
}

void call_on_display_lost(void (*)())
{
}
