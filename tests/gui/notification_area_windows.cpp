// Windows: the taskbar's notification area is always there.
#include "notification_area.h"

#include <wx/taskbar.h>

notification_area::notification_area() = default;
notification_area::~notification_area() = default;

bool notification_area::available() const
{
    return wxTaskBarIcon::IsAvailable();
}

void notification_area::end_with_icon_inside() {}
