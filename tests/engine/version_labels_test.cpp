// The labels file's text: every folder name and label read back as written,
// lines it cannot read skipped and counted.
#include "version_labels.h"

#include <gtest/gtest.h>

TEST(version_labels, the_text_reads_back_whatever_the_names_and_labels_hold)
{
    version_labels labels;
    const fs::path odd_folder = "/home/a\tb\\c\nd/notes";
    labels.set(odd_folder, {-5, 0}, "before 1970, empty");
    labels.set("/v/plan", {1'700'000'000'123'456'789, 42}, "  sent\tto the\nprinter \\ ok  ");
    labels.set("/v/plan", {1, 1}, std::string(500, 'x'));
    labels.set("/v/plan", {2, 2}, "   ");  // blank: no label
    version_labels read;
    EXPECT_EQ(read.read(labels.text()), 0u);
    EXPECT_EQ(read.text(), labels.text());
    EXPECT_EQ(read.label_of(odd_folder, {-5, 0}), "before 1970, empty");
    EXPECT_EQ(read.label_of("/v/plan", {1'700'000'000'123'456'789, 42}), "sent to the printer \\ ok");
    EXPECT_EQ(read.label_of("/v/plan", {1, 1}).size(), longest_label);
    EXPECT_EQ(read.label_of("/v/plan", {2, 2}), "");
    EXPECT_EQ(read.label_of("/v/plan", {1'700'000'000'123'456'789, 43}), "");  // another size: another state

    read.set("/v/plan", {1, 1}, "");
    EXPECT_EQ(read.label_of("/v/plan", {1, 1}), "");
    EXPECT_TRUE(read.keep_only("/v/plan", {}));
    EXPECT_FALSE(read.has_labels("/v/plan"));
    EXPECT_TRUE(read.has_labels(odd_folder));
}

TEST(version_labels, lines_it_cannot_read_are_skipped_and_counted)
{
    version_labels read;
    const std::string text = "# comment\r\n"
                             "/v/a\t10\t20\tkept\r\n"
                             "/v/a\t10\t20\n"            // no label field
                             "/v/a\tten\t20\tx\n"        // not a number
                             "/v/a\t10\t-20\tx\n"        // a size below 0
                             "\t10\t20\tno folder\n"
                             "\n";
    EXPECT_EQ(read.read(text), 4u);
    EXPECT_EQ(read.label_of("/v/a", {10, 20}), "kept");
}
