// jsonread.h -- reading the explorer's JSON report: a small parser of
// whole JSON documents into a tree of values.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace grade {

struct JsonValue {
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    bool boolean = false;
    double number = 0;
    std::string text; // a string's value
    std::vector<JsonValue> items;
    std::map<std::string, JsonValue> members;

    // Member() is the member named, or a null value when there is none
    // (or this is no object).
    const JsonValue &Member(const std::string &name) const;
    std::string Text(const std::string &name) const { return Member(name).text; }
    long Integer(const std::string &name, long otherwise = -1) const;
    bool Flag(const std::string &name) const { return Member(name).boolean; }
};

// ParseJson() reads text whole into *value: false, with *error saying
// where and why, for text that is not one JSON value.
bool ParseJson(const std::string &text, JsonValue *value, std::string *error);

} // namespace grade
