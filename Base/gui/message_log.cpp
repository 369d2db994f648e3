#include "message_log.h"

#include "message_box.h"

wxString messages_together(const wxArrayString& messages)
{
    wxString text;
    for (size_t n = 0; n < messages.size(); ++n) {
        if (n > 0)
            text += "\n\n";
        text += messages[n];
    }
    return text;
}

void message_box_log::DoShowSingleLogMessage(const wxString& message, const wxString& title, int style)
{
    show_message_box(nullptr, message, title, wxOK | style);
}

void message_box_log::DoShowMultipleLogMessages(const wxArrayString& messages, const wxArrayInt&,
                                                const wxArrayLong&, const wxString& title, int style)
{
    // `style` carries the icon of the most severe message, as the toolkit's
    // own box of one message does.
    show_message_box(nullptr, messages_together(messages), title, wxOK | style);
}
