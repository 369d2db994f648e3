// A version folder watched by the folder cache, and a Refresh that looks
// at no version folder: the fixture of the folder watch's Refresh tests.
#pragma once

#include "disk.h"
#include "version_engine.h"
#include "version_test_support.h"

#include <gmock/gmock.h>

#include <string>

class folder_watch_test : public version_test {
protected:
    void SetUp() override
    {
        version_test::SetUp();
        clock.watching = true;
        set_disk(&clock);
    }
    void TearDown() override
    {
        set_disk(nullptr);
        version_test::TearDown();
    }

    // A file with versions 1-3 and version 4 in a sub-folder, its folder
    // listed, remembered and watched.
    monitored_file& watched(const std::string& name)
    {
        monitored_file& record = watch(name, 3);
        put(record.version_folder / "sub" / (record.path.stem().string() + " (Version no.4) .txt"),
            name + " v4");
        record.version_count = 4;
        clock.saw_changes_below(record.version_folder);
        refresh(*catalogue);  // in the tick of the changes: not to be trusted
        clock.now += 10'000'000'000;
        refresh(*catalogue);  // remembered, and watched from now on
        return record;
    }

    // Refreshes, expecting no version folder listed or looked at: only the
    // folder holding them, to know it is still the one watched.
    void refresh_without_looking()
    {
        int listings = clock.listings;
        clock.stamped.clear();
        refresh(*catalogue);
        EXPECT_EQ(clock.listings, listings);
        auto below_versions = [&](const fs::path& path) {
            return path.parent_path() == versions_folder || path.parent_path().parent_path() == versions_folder;
        };
        EXPECT_THAT(clock.stamped, ::testing::Contains(versions_folder));
        EXPECT_THAT(clock.stamped, ::testing::Not(::testing::Contains(::testing::Truly(below_versions))));
    }

    ticking_disk clock;
};
