// A fresh world for every engine test: a temporary folder holding the data
// folder (through XDG_DATA_HOME), a versions folder and a place for the
// user's files; messages go to a recorder and nothing sleeps.
#pragma once

#include "catalogue.h"
#include "notices.h"
#include "store_files.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class notice_recorder : public notice_sink {
public:
    void error(const std::string& text) override { errors.push_back(text); }
    std::unique_ptr<busy_notice> busy(const std::string& text) override
    {
        busy_texts.push_back(text);
        return std::make_unique<busy_notice>();
    }
    void wait_seconds(int seconds) override { waits.push_back(seconds); }

    std::vector<std::string> errors;
    std::vector<std::string> busy_texts;
    std::vector<int> waits;
};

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
    std::string previous_xdg;
    bool had_xdg = false;
};

