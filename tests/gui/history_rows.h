// Acting on a history window's rows as the toolkit's list reports it.
#pragma once

#include "history_window.h"

#include <wx/dataview.h>

// Enter or a double click on `row`, as the list reports it.
inline void activate_row(HistoryFrame* window, long row)
{
    HistoryList* list = window->list;
    wxDataViewEvent event(wxEVT_DATAVIEW_ITEM_ACTIVATED, list, list->item_of(row));
    list->GetEventHandler()->ProcessEvent(event);
}
