/*
 * Tries the places of the user guide in order, the path compiled in as ORLENDAX_BUILD_GUIDE last,
 * and turns the first that exists into a file URL; with none, the result is empty.
 */
#include "user_guide.h"

#include "installed_files.h"

#include <wx/filefn.h>
#include <wx/filename.h>

#include <vector>

namespace {

std::vector<wxString> user_guide_candidates()
{
    std::vector<wxString> files{installed_file({"doc", "orlendax"}, "user-guide.txt"),
                                beside_program("user-guide.txt")};
#ifdef ORLENDAX_BUILD_GUIDE
    files.push_back(ORLENDAX_BUILD_GUIDE);
#endif
    return files;
}

}  // namespace

wxString user_guide_address()
{
    for (const wxString& file : user_guide_candidates()) {
        if (wxFileExists(file))
            return wxFileName::FileNameToURL(wxFileName(file));
    }
    return wxString();
}
