// Generated pairs of texts (lines inserted, deleted, moved, changed, blank
// lines, no final line end, CR LF against LF, long lines, bytes that look
// binary), each compared line by line here and by GNU diff. Both find the
// fewest lines to remove and add, so the counts must agree, and what is
// kept here must be the same lines in the same order on both sides. Where
// several answers are equally small, each program picks its own: how often
// the very same lines are picked is counted, not required.
#pragma once

#include "fs.h"

#include <string>

struct corpus_result {
    int pairs = 0;
    int mismatches = 0;       // a count that differs from diff's, or lines kept that differ
    int other_choices = 0;    // as few lines as diff, but not the same ones
    std::string first_mismatch;  // the pair's seed and what differed
};

// `pairs` pairs of about `lines` lines each, from seed `seed` on, written
// in `folder` for diff to read.
corpus_result check_corpus(const fs::path& folder, unsigned seed, int pairs, int lines);
