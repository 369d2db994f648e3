// The rules that choose which versions stay, checked as properties over
// simulated years of saves: regular, random and in bursts.
#include "retention_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <set>

namespace {

constexpr std::int64_t hour = 3600;
constexpr std::int64_t day = 24 * hour;
constexpr std::int64_t year = 365 * day;
// A Monday noon, well after 1970, so that no saved time is negative.
constexpr std::int64_t now = 1'800'000'000;

// Saves of one file from a year ago until now, each with its own content.
using save_times = std::function<std::vector<std::int64_t>(std::mt19937&)>;

// Gives one save an hour up to and including now, 365 x 24 = 8760 of them, with ages of 0 to 8759
// hours. It draws nothing from the generator, so hourly files share their save times.
std::vector<std::int64_t> hourly(std::mt19937&)
{
    std::vector<std::int64_t> times;
    for (std::int64_t t = now - year + hour; t <= now; t += hour)
        times.push_back(t);
    return times;
}

std::vector<std::int64_t> random_gaps(std::mt19937& random)
{
    std::exponential_distribution<double> gap(1.0 / (5 * hour));
    std::vector<std::int64_t> times;
    // The added second keeps the times strictly rising even when the drawn gap truncates to zero;
    // the tests rely on later versions having later times.
    for (std::int64_t t = now - year; t <= now; t += 1 + static_cast<std::int64_t>(gap(random)))
        times.push_back(t);
    return times;
}

// Working sessions of dozens of saves a few minutes apart, days apart.
std::vector<std::int64_t> bursty(std::mt19937& random)
{
    std::uniform_int_distribution<std::int64_t> quiet(hour, 6 * day), saves(5, 60), minutes(10, 600);
    std::vector<std::int64_t> times;
    // Both loops move the same t: the inner one steps through a session, the outer one adds the
    // quiet spell after it. The inner test against now is needed too, or a session begun just
    // before now would run past it.
    for (std::int64_t t = now - year; t <= now; t += quiet(random))
        for (std::int64_t n = saves(random); n > 0 && t <= now; --n, t += minutes(random))
            times.push_back(t);
    return times;
}

// Numbers the saves from 1 in order of time, so the last element is the newest and a higher number
// means a later save; several tests lean on both. With n as the content no two versions are
// identical, which keeps the dropping of identical runs out of the way of the other rules.
file_versions versions_saved_at(const std::vector<std::int64_t>& times, std::mt19937& random, const std::string& key)
{
    file_versions file{key, {}};
    std::uniform_int_distribution<std::uint64_t> size(1, 1'000'000);
    std::bernoulli_distribution labelled(0.01);
    for (size_t n = 0; n < times.size(); ++n)
        file.versions.push_back({static_cast<std::int32_t>(n + 1), times[n], size(random), labelled(random), n});
    return file;
}

std::vector<file_versions> world(const save_times& saves, unsigned seed, int file_count)
{
    std::mt19937 random(seed);
    std::vector<file_versions> files;
    for (int n = 0; n < file_count; ++n)
        files.push_back(versions_saved_at(saves(random), random, "file " + std::to_string(n)));
    return files;
}

std::set<std::int32_t> as_set(const std::vector<std::int32_t>& numbers)
{
    return {numbers.begin(), numbers.end()};
}

// The pointers lead into file.versions, so the file must outlive them and its versions must not be
// moved. Tests compare them with the address of versions.back() to recognise the newest.
std::vector<const version_facts*> staying_facts(const file_versions& file, const std::vector<std::int32_t>& staying)
{
    std::set<std::int32_t> kept = as_set(staying);
    std::vector<const version_facts*> facts;
    for (const version_facts& version : file.versions)
        if (kept.count(version.number))
            facts.push_back(&version);
    return facts;
}

std::uint64_t total_size(const std::vector<file_versions>& files, const std::vector<std::vector<std::int32_t>>& staying)
{
    std::uint64_t total = 0;
    for (size_t f = 0; f < files.size(); ++f)
        for (const version_facts* version : staying_facts(files[f], staying[f]))
            total += version->size;
    return total;
}

// Builds the files as they stand after the removal, ready for a second run. A file keeps its place
// even if nothing of it stays, so indices still match.
std::vector<file_versions> only(const std::vector<file_versions>& files,
                                const std::vector<std::vector<std::int32_t>>& staying)
{
    std::vector<file_versions> kept;
    for (size_t f = 0; f < files.size(); ++f) {
        kept.push_back({files[f].key, {}});
        for (const version_facts* version : staying_facts(files[f], staying[f]))
            kept.back().versions.push_back(*version);
    }
    return kept;
}

struct simulation {
    const char* name;
    save_times saves;
};

const simulation simulations[] = {{"hourly", hourly}, {"random", random_gaps}, {"bursty", bursty}};

retention_choice thinning(std::int32_t none_older_than_days = 0)
{
    retention_choice choice;
    choice.thin_out = true;
    choice.none_older_than_days = none_older_than_days;
    return choice;
}

retention_choice at_most_per_file(std::int32_t most)
{
    retention_choice choice;
    choice.most_versions_per_file = most;
    return choice;
}

retention_choice at_most_bytes(std::uint64_t most)
{
    retention_choice choice;
    choice.most_bytes_total = most;
    return choice;
}

// Taken in turn, the limits each have work to do on four files of hourly saves: thinning within
// 200 days leaves about 215 versions a file, more than 150, and 4 x 150 versions averaging half a
// million bytes make about 300,000,000, more than 200,000,000.
retention_choice everything_on()
{
    retention_choice choice = thinning(200);
    choice.most_versions_per_file = 150;
    choice.most_bytes_total = 200'000'000;
    return choice;
}

const retention_choice choices[] = {thinning(), thinning(90), at_most_per_file(40), at_most_bytes(50'000'000),
                                    everything_on()};

}  // namespace

TEST(retention_rules, with_no_rule_every_version_stays)
{
    std::vector<file_versions> files = world(bursty, 1, 3);
    std::vector<std::vector<std::int32_t>> staying = versions_that_stay(files, retention_choice{}, now);
    for (size_t f = 0; f < files.size(); ++f)
        EXPECT_EQ(staying[f].size(), files[f].versions.size());
}

TEST(retention_rules, the_newest_and_the_labelled_always_stay_and_a_second_run_removes_nothing)
{
    for (const simulation& simulated : simulations) {
        std::vector<file_versions> files = world(simulated.saves, 7, 4);
        for (const retention_choice& choice : choices) {
            SCOPED_TRACE(simulated.name);
            std::vector<std::vector<std::int32_t>> staying = versions_that_stay(files, choice, now);
            for (size_t f = 0; f < files.size(); ++f) {
                std::set<std::int32_t> kept = as_set(staying[f]);
                EXPECT_TRUE(kept.count(files[f].versions.back().number));
                for (const version_facts& version : files[f].versions) {
                    if (version.labelled) {
                        EXPECT_TRUE(kept.count(version.number)) << version.number;
                    }
                }
            }
            // Feeding the survivors back in must return the same lists, number for number. A rule
            // that judged the history differently once versions were gone would shrink it further
            // with repeated runs.
            EXPECT_EQ(versions_that_stay(only(files, staying), choice, now), staying);
        }
    }
}

TEST(retention_rules, the_outcome_does_not_depend_on_the_order_of_files_or_versions)
{
    for (const simulation& simulated : simulations) {
        std::vector<file_versions> files = world(simulated.saves, 11, 4);
        // Two files saved at the same instants: the total limit must choose
        // between them by something other than their place in the list.
        files.push_back(files[0]);
        // Times, sizes, labels and contents equal those of file 0, so the key is what is left to
        // settle a tie.
        files.back().key = "copy of file 0";
        std::vector<file_versions> shuffled = files;
        std::mt19937 random(3);
        std::shuffle(shuffled.begin(), shuffled.end(), random);
        for (file_versions& file : shuffled)
            std::shuffle(file.versions.begin(), file.versions.end(), random);
        for (const retention_choice& choice : choices) {
            SCOPED_TRACE(simulated.name);
            // After the shuffle, place f can hold a different file in each run, so results are
            // matched by key. The lists are compared as vectors: their order must not follow the
            // input's either.
            std::map<std::string, std::vector<std::int32_t>> in_order, out_of_order;
            std::vector<std::vector<std::int32_t>> a = versions_that_stay(files, choice, now);
            std::vector<std::vector<std::int32_t>> b = versions_that_stay(shuffled, choice, now);
            for (size_t f = 0; f < files.size(); ++f) {
                in_order[files[f].key] = a[f];
                out_of_order[shuffled[f].key] = b[f];
            }
            EXPECT_EQ(in_order, out_of_order);
        }
    }
}

TEST(retention_rules, thinning_keeps_the_last_day_and_the_newest_of_each_hour_day_and_week)
{
    for (const simulation& simulated : simulations) {
        SCOPED_TRACE(simulated.name);
        std::vector<file_versions> files = world(simulated.saves, 5, 1);
        // Labelled versions stay whatever their slot, which would add numbers the slots below do
        // not expect.
        for (version_facts& version : files[0].versions)
            version.labelled = false;
        const file_versions& file = files[0];
        std::set<std::int32_t> kept = as_set(versions_that_stay(files, thinning(), now)[0]);
        // The slot each version falls in, computed here from the calendar.
        std::map<std::pair<int, std::int64_t>, const version_facts*> newest;
        for (const version_facts& version : file.versions) {
            std::int64_t age = now - version.saved_time;
            if (age < day) {
                EXPECT_TRUE(kept.count(version.number)) << "saved " << age << " s ago";
                continue;
            }
            // The first number names the band, so that an hour, a day and a week with equal counts
            // since 1970 cannot collide. That count began on a Thursday; adding three days makes
            // weeks turn on Monday: Sunday 4 January is day 3 and gives 6 / 7 = 0, Monday is day 4
            // and gives 7 / 7 = 1. A slot that straddles two bands counts once in each.
            std::pair<int, std::int64_t> slot = age < 7 * day    ? std::make_pair(1, version.saved_time / hour)
                                                : age < 30 * day ? std::make_pair(2, version.saved_time / day)
                                                                 : std::make_pair(3, (version.saved_time + 3 * day) / (7 * day));
            newest[slot] = &version;  // saved times rise with the number
        }
        std::set<std::int32_t> expected_old;
        for (const auto& [slot, version] : newest)
            expected_old.insert(version->number);
        // The last day was checked above and is left out, so the equality catches both a slot
        // without its newest version and a version too many.
        std::set<std::int32_t> kept_old;
        for (const version_facts& version : file.versions)
            if (now - version.saved_time >= day && kept.count(version.number))
                kept_old.insert(version.number);
        EXPECT_EQ(kept_old, expected_old);
    }
}

TEST(retention_rules, a_year_of_hourly_saves_thinned_keeps_a_few_hundred)
{
    std::vector<file_versions> files = world(hourly, 1, 1);
    for (version_facts& version : files[0].versions)
        version.labelled = false;
    ASSERT_EQ(files[0].versions.size(), 8760u);
    // 24 of the last day, 6 x 24 hours, 23 days and one a week of the rest,
    // give or take a slot cut in two where two bands meet.
    size_t kept = versions_that_stay(files, thinning(), now)[0].size();
    // The 335 days past the thirtieth are just under 48 weeks; the bounds come to 238 and 243. By
    // the slots of the test before, the count is 241: now lies 8 hours into a UTC day, so the 23
    // days touch 24 dates, and the rest touches 49 weeks.
    EXPECT_GE(kept, 24u + 144 + 23 + 47);
    EXPECT_LE(kept, 24u + 144 + 23 + 52);
    size_t kept_60_days = versions_that_stay(files, thinning(60), now)[0].size();
    // Days 30 to 60 span about 4.3 weeks, hence 4 to 7 weekly versions and bounds of 195 and 198.
    EXPECT_GE(kept_60_days, 24u + 144 + 23 + 4);
    EXPECT_LE(kept_60_days, 24u + 144 + 23 + 7);
}

TEST(retention_rules, none_older_than_removes_only_what_is_older)
{
    std::vector<file_versions> files = world(random_gaps, 9, 1);
    std::vector<const version_facts*> kept = staying_facts(files[0], versions_that_stay(files, thinning(45), now)[0]);
    for (const version_facts* version : kept) {
        if (now - version->saved_time > 45 * day) {
            EXPECT_TRUE(version->labelled || version == &files[0].versions.back());
        }
    }
    EXPECT_TRUE(std::any_of(kept.begin(), kept.end(),
                            [](const version_facts* v) { return now - v->saved_time > 40 * day; }));
}

TEST(retention_rules, the_per_file_limit_holds_and_the_oldest_go_first)
{
    for (const simulation& simulated : simulations) {
        SCOPED_TRACE(simulated.name);
        std::vector<file_versions> files = world(simulated.saves, 13, 3);
        std::vector<std::vector<std::int32_t>> staying = versions_that_stay(files, at_most_per_file(30), now);
        for (size_t f = 0; f < files.size(); ++f) {
            size_t labelled = std::count_if(files[f].versions.begin(), files[f].versions.end(),
                                            [](const version_facts& v) { return v.labelled; });
            // Labelled versions can outnumber the limit: 8760 hourly saves at one in a hundred
            // give about 88. Then those stay, plus the newest if it has no label, which is the
            // extra 1.
            EXPECT_LE(staying[f].size(), std::max<size_t>(30, labelled + 1));
            // Whatever is not labelled and stays is newer than all that went.
            std::set<std::int32_t> kept = as_set(staying[f]);
            // The starting values lie outside the numbers in use, which begin at 1, so the
            // comparison holds even if nothing went or nothing unlabelled stayed.
            std::int32_t newest_gone = 0, oldest_unlabelled_kept = 1 << 30;
            for (const version_facts& version : files[f].versions) {
                if (!kept.count(version.number))
                    newest_gone = std::max(newest_gone, version.number);
                else if (!version.labelled)
                    oldest_unlabelled_kept = std::min(oldest_unlabelled_kept, version.number);
            }
            EXPECT_LT(newest_gone, oldest_unlabelled_kept);
        }
    }
}

TEST(retention_rules, the_total_limit_holds_removing_the_oldest_across_files_and_no_more)
{
    for (const simulation& simulated : simulations) {
        SCOPED_TRACE(simulated.name);
        std::vector<file_versions> files = world(simulated.saves, 17, 3);
        // A quarter of the whole forces removals, yet leaves ample room for the newest and the
        // labelled one in a hundred.
        const std::uint64_t limit = total_size(files, versions_that_stay(files, {}, now)) / 4;
        std::vector<std::vector<std::int32_t>> staying = versions_that_stay(files, at_most_bytes(limit), now);
        std::uint64_t total = total_size(files, staying);
        EXPECT_LE(total, limit);
        // The newest version that went would not have fitted.
        const version_facts* newest_gone = nullptr;
        std::int64_t oldest_kept = now + 1;
        for (size_t f = 0; f < files.size(); ++f) {
            std::set<std::int32_t> kept = as_set(staying[f]);
            for (const version_facts& version : files[f].versions) {
                if (!kept.count(version.number)) {
                    if (newest_gone == nullptr || version.saved_time > newest_gone->saved_time)
                        newest_gone = &version;
                } else if (!version.labelled && &version != &files[f].versions.back()) {
                    // The labelled and the newest are left out because they stay at any age and
                    // may be older than versions that went from another file.
                    oldest_kept = std::min(oldest_kept, version.saved_time);
                }
            }
        }
        ASSERT_NE(newest_gone, nullptr);
        // Removal works up from the oldest, so the newest one gone marks where it stopped; putting
        // it back must break the limit. With a limit of 100, a total of 95 and a size of 8, 103
        // shows that the removal was needed.
        EXPECT_GT(total + newest_gone->size, limit);
        // Equal times are allowed, because different files can be saved in the same second, as the
        // hourly ones are.
        EXPECT_LE(newest_gone->saved_time, oldest_kept);
    }
}

TEST(retention_rules, a_limit_below_what_must_stay_keeps_only_what_must_stay)
{
    std::vector<file_versions> files = world(random_gaps, 19, 2);
    // Sizes start at 1, so the newest versions of two files already exceed one byte. What must
    // stay outranks the limit, and the total remains above it.
    std::vector<std::vector<std::int32_t>> staying = versions_that_stay(files, at_most_bytes(1), now);
    for (size_t f = 0; f < files.size(); ++f)
        for (const version_facts* version : staying_facts(files[f], staying[f]))
            EXPECT_TRUE(version->labelled || version == &files[f].versions.back());
}

TEST(retention_rules, a_run_of_identical_versions_keeps_its_newest_once_any_rule_is_on)
{
    // Contents by number: A A B B B A, the fourth labelled.
    file_versions file{"f", {}};
    // The runs are 1-2, 3-5 and 6, whose newest are 2, 5 and 6; the label adds 4. Version 6
    // repeats the content of 1 and 2 but stays, because other content lies between.
    const std::uint64_t contents[] = {1, 1, 2, 2, 2, 1};
    // Six versions of 10 bytes from the last six seconds are within the limits of the choices
    // tried below, so what goes is put down to identical content.
    for (std::int32_t n = 1; n <= 6; ++n)
        file.versions.push_back({n, now - 7 + n, 10, n == 4, contents[n - 1]});
    EXPECT_EQ(versions_that_stay({file}, {}, now)[0].size(), 6u);
    for (const retention_choice& choice : {thinning(), at_most_per_file(100), at_most_bytes(1'000'000)})
        EXPECT_EQ(versions_that_stay({file}, choice, now)[0], (std::vector<std::int32_t>{2, 4, 5, 6}));
}
