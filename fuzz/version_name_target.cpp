/*
 * Holds the name reader and the renamer to a second, hand-written form of the rule. Both readers
 * must agree on a name before its renaming is judged, and the new name then goes back through the
 * same calls, so one renaming has to settle it.
 */
#include "version_targets.h"

#include "version_engine.h"
#include "version_name_rule.h"
#include "version_names.h"

namespace {

void require(bool promise, const std::string& what)
{
    if (!promise)
        throw fuzz_finding(what);
}

}  // namespace

void fuzz_version_name(const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return;
    // The last byte is cast before its shift because 0x80 << 24 does not fit a signed int.
    std::uint32_t bits = data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<std::uint32_t>(data[3]) << 24);
    // The remainder is at most INT32_MAX - 1, so adding 1 cannot overflow.
    std::int32_t expected = static_cast<std::int32_t>(1 + bits % INT32_MAX);  // a place: 1 and up
    std::string name(reinterpret_cast<const char*>(data) + 4, size - 4);
    if (name.size() > 4096)  // no longer than a path can be
        return;

    name_rule::found_number rule = name_rule::find_number(name);
    std::int32_t by_rule = 0;
    bool readable = name_rule::value_of(name, rule, by_rule);
    std::int32_t number = 0;
    bool read = read_version_number(name, number);
    require(read == readable, std::string("read_version_number ") + (read ? "reads" : "finds no") +
                                  " number where the rule " + (readable ? "reads one" : "finds none"));
    require(!read || number == by_rule,
            "read " + std::to_string(number) + " where the rule reads " + std::to_string(by_rule));

    rename_entry entry = check_version_name(name, expected);
    require(entry.old_name == name, "old_name is not the name");
    // Values are compared, not spellings: "(007).txt" with 7 expected must stay as it is.
    if (!read || number == expected) {
        require(!entry.needs_rename && entry.new_name == name, "a name that needs no renaming got a new one");
        return;
    }
    require(entry.needs_rename, "a name carrying another number is not renamed");
    // Everything before the number and everything after it stay as they were.
    std::string wanted = name.substr(0, rule.begin) + std::to_string(expected) + name.substr(rule.end);
    // With 12 expected, "plan (3).txt" has begin 6 and end 7, giving "plan (12).txt".
    require(entry.new_name == wanted, "new_name \"" + entry.new_name + "\" is not \"" + wanted + "\"");
    std::int32_t again = 0;
    require(read_version_number(entry.new_name, again) && again == expected,
            "the new name does not read as " + std::to_string(expected));
    require(!check_version_name(entry.new_name, expected).needs_rename, "the new name would be renamed again");
}
