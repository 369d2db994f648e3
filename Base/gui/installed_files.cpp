#include "installed_files.h"

#include <wx/filename.h>
#include <wx/stdpaths.h>

wxString installed_file(std::initializer_list<const char*> folders, const char* name)
{
    wxFileName installed(wxStandardPaths::Get().GetExecutablePath());
    installed.RemoveLastDir();
    installed.AppendDir("share");
    for (const char* folder : folders)
        installed.AppendDir(folder);
    installed.SetFullName(name);
    return installed.GetFullPath();
}

wxString beside_program(const char* name)
{
    wxFileName file(wxStandardPaths::Get().GetExecutablePath());
    file.SetFullName(name);
    return file.GetFullPath();
}
