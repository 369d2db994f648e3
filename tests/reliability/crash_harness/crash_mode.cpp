/*
 * Turns a mode name into its object; five of the six names share refresh_mode and differ only in
 * how a unit ends and how versions are thinned.
 */
#include "crash_mode.h"

#include "refresh_mode.h"
#include "save_mode.h"

namespace crash_harness {

std::unique_ptr<crash_mode> make_mode(const std::string& name, bool forget_leftovers)
{
    // Save mode is not given `forget_leftovers`, so the flag has no effect here.
    if (name == "save")
        return make_save_mode();
    if (name == "refresh")
        return std::make_unique<refresh_mode>(refresh_mode::unit_end::refresh, forget_leftovers);
    if (name == "exit")
        return std::make_unique<refresh_mode>(refresh_mode::unit_end::exit, forget_leftovers);
    if (name == "thin")
        return std::make_unique<refresh_mode>(refresh_mode::unit_end::refresh, forget_leftovers,
                                              refresh_mode::thinning::by_the_rules);
    if (name == "thin-renumbering-first")
        return std::make_unique<refresh_mode>(refresh_mode::unit_end::refresh, forget_leftovers,
                                              refresh_mode::thinning::renumbering_first);
    if (name == "restore")
        return std::make_unique<refresh_mode>(refresh_mode::unit_end::restore, forget_leftovers);
    // main tests for null before it makes a world, so a mistyped mode leaves no folder behind.
    return nullptr;
}

}  // namespace crash_harness
