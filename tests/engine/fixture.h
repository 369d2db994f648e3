// A fresh world for every engine test: a temporary folder holding the data
// folder (see scoped_data_home), a versions folder and a place for the
// user's files; messages go to a recorder and nothing sleeps.
#pragma once

#include "catalogue.h"
#include "notice_recorder.h"
#include "store_files.h"
#include "test_environment.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// The lines as the program writes them into a store file.
std::string stored_lines(const std::vector<std::string>& lines);

class engine_test : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes `content` to `relative` below the user's folder and returns its path.
    fs::path make_file(const std::string& relative, const std::string& content);
    // Starts a catalogue on the versions folder, as start-up does.
    void start_catalogue();

    fs::path root;            // the temporary folder of this test
    fs::path user_folder;     // where the monitored files live
    fs::path versions_folder; // home_folder
    notice_recorder recorder;

private:
    notice_sink* previous_sink = nullptr;
    std::unique_ptr<scoped_data_home> data_home;
};

