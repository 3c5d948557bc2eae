// jsonread.cc -- a recursive descent over JSON text.
#include "tools/grade/jsonread.h"

#include <cstdlib>

namespace grade {

namespace {

// Turns a JSON text into a tree of JsonValue and answers lookups in that tree. ParseJson() makes a
// Parser over the text, and Value() calls itself for nested objects and arrays, with String(),
// Word() and Take() consuming the pieces. They share one position, at, which only moves forward,
// and the first error, which ends the parse as each level returns false. Lookups do not fail: a
// missing member reads as a null value.
constexpr int MaxDepth = 64;

struct Parser {
    const std::string &text;
    size_t at = 0;
    std::string error;

    // Keeps the first reason only: as a failure unwinds, outer levels call Fail() again, and their
    // "bad member" must not hide the inner cause. It returns false so that callers can return it
    // directly.
    bool Fail(const std::string &why) {
        if (error.empty())
            error = why + " at byte " + std::to_string(at);
        return false;
    }
    void Space() {
        while (at < text.size() &&
               (text[at] == ' ' || text[at] == '\n' || text[at] == '\t' || text[at] == '\r'))
            at++;
    }
    bool Take(char c) {
        Space();
        if (at < text.size() && text[at] == c) {
            at++;
            return true;
        }
        return false;
    }
    bool Word(const char *word) {
        size_t length = std::char_traits<char>::length(word);
        if (text.compare(at, length, word) != 0)
            return Fail(std::string("expected ") + word);
        at += length;
        return true;
    }
    // AppendUtf8() writes code point c (from a \u escape) as UTF-8.
    static void AppendUtf8(std::string *to, unsigned c) {
        // Four hex digits reach at most 0xFFFF, so three bytes are enough. For example, 0xE9 takes
        // the second branch and gives 0xC3 0xA9.
        if (c < 0x80) {
            *to += static_cast<char>(c);
        } else if (c < 0x800) {
            *to += static_cast<char>(0xC0 | (c >> 6));
            *to += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            *to += static_cast<char>(0xE0 | (c >> 12));
            *to += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *to += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    bool String(std::string *out) {
        if (!Take('"'))
            return Fail("expected a string");
        while (at < text.size() && text[at] != '"') {
            char c = text[at++];
            if (c != '\\') {
                *out += c;
                continue;
            }
            if (at >= text.size())
                break;
            char e = text[at++];
            // The two strings are parallel: the index of the escape letter in plain picks its
            // character in meant, so both must change together, along with the length 8.
            const char *plain = "\"\\/bfnrt", *meant = "\"\\/\b\f\n\r\t";
            if (e == 'u') {
                if (at + 4 > text.size())
                    return Fail("short \\u escape");
                AppendUtf8(out, static_cast<unsigned>(
                                    std::strtoul(text.substr(at, 4).c_str(), nullptr, 16)));
                at += 4;
            } else if (const char *found = std::char_traits<char>::find(plain, 8, e)) {
                *out += meant[found - plain];
            } else {
                return Fail("bad escape");
            }
        }
        if (at >= text.size())
            return Fail("unterminated string");
        at++;
        return true;
    }
    bool Value(JsonValue *value, int depth) {
        if (depth > MaxDepth)
            return Fail("nested too deeply");
        Space();
        if (at >= text.size())
            return Fail("expected a value");
        char c = text[at];
        if (c == '{') {
            value->kind = JsonValue::Object;
            at++;
            // The empty object is handled first because the loop demands a member after '{' and
            // after each comma, so {"a":1,} is refused.
            if (Take('}'))
                return true;
            do {
                std::string name;
                if (!String(&name) || !Take(':') || !Value(&value->members[name], depth + 1))
                    return Fail("bad member");
            } while (Take(','));
            return Take('}') || Fail("expected '}'");
        }
        if (c == '[') {
            value->kind = JsonValue::Array;
            at++;
            if (Take(']'))
                return true;
            do {
                // The element is parsed in place. The pointer to back() stays good because the
                // nested call adds only to the element's own items.
                value->items.emplace_back();
                if (!Value(&value->items.back(), depth + 1))
                    return false;
            } while (Take(','));
            return Take(']') || Fail("expected ']'");
        }
        if (c == '"') {
            value->kind = JsonValue::String;
            return String(&value->text);
        }
        if (c == 't' || c == 'f') {
            value->kind = JsonValue::Bool;
            value->boolean = c == 't';
            return Word(c == 't' ? "true" : "false");
        }
        if (c == 'n')
            return Word("null");
        char *end = nullptr;
        // end shows how far strtod() read: no progress means there was no number, otherwise at
        // moves just past it.
        value->number = std::strtod(text.c_str() + at, &end);
        if (end == text.c_str() + at)
            return Fail("expected a value");
        value->kind = JsonValue::Number;
        at = static_cast<size_t>(end - text.c_str());
        return true;
    }
};

} // namespace

const JsonValue &JsonValue::Member(const std::string &name) const {
    // One shared null value, so that a reference can be returned for a missing name and lookups
    // can be chained.
    static const JsonValue none;
    auto found = members.find(name);
    return found == members.end() ? none : found->second;
}

long JsonValue::Integer(const std::string &name, long otherwise) const {
    const JsonValue &member = Member(name);
    return member.kind == Number ? static_cast<long>(member.number) : otherwise;
}

bool ParseJson(const std::string &text, JsonValue *value, std::string *error) {
    Parser parser{text, 0, ""};
    *value = JsonValue();
    bool whole = parser.Value(value, 0);
    parser.Space();
    // Space() has run first, so a trailing newline is fine, but "1 2" fails at byte 2.
    if (whole && parser.at != text.size())
        whole = parser.Fail("text after the value");
    if (!whole && error != nullptr)
        *error = parser.error;
    return whole;
}

} // namespace grade
