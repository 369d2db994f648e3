// The lines the compare window marks are the lines GNU diff finds, on
// generated pairs of texts. Built where diff is part of the system.
#include "text_diff_corpus.h"

#include "fixture.h"

#include <gtest/gtest.h>

namespace {

using text_diff_against_diff = engine_test;

TEST_F(text_diff_against_diff, the_same_lines_on_a_small_corpus)
{
    corpus_result result = check_corpus(root, 1, 120, 60);
    EXPECT_EQ(result.pairs, 120);
    EXPECT_EQ(result.mismatches, 0) << result.first_mismatch;
    // Most pairs leave no choice, or the same one as diff's (a run that
    // could sit at several places among equal lines sits where diff puts it).
    EXPECT_LT(result.other_choices, result.pairs / 10);
}

}  // namespace
