// page.cc -- the HTML page of a run.
#include "tools/timeline/page.h"

#include "tools/timeline/json.h"
#include "tools/timeline/page_css.h"
#include "tools/timeline/page_js.h"

namespace timeline {

namespace {

// Widening to int64_t lets one helper serve each int32_t field, and the digits come out bare, as a
// JSON number needs.
std::string Number(int64_t n) { return std::to_string(n); }

// Row() is a JSON array of already formatted values.
std::string Row(std::initializer_list<std::string> values) {
    // The opening bracket makes the length 1, so a length above 1 means a value has already been
    // added and a comma is due: "3" and "7" give [3,7], and no values give []. This relies on no
    // value being an empty string; an empty text must arrive already quoted, as two quote marks.
    std::string out = "[";
    for (const std::string &v : values)
        out += (out.size() > 1 ? "," : "") + v;
    return out + "]";
}

// The result starts with a comma, so it can only follow an earlier member of the object. The name
// goes in unescaped and must be a plain literal; format must return complete JSON for one item. An
// empty vector still yields its member, with an empty array.
template <class T, class Format>
std::string Array(const char *name, const std::vector<T> &items, Format format) {
    std::string out = std::string(",\n\"") + name + "\":[";
    for (size_t k = 0; k < items.size(); k++)
        out += (k ? ",\n" : "") + format(items[k]);
    return out + "]";
}

// Data() is the timeline as the JSON object the page's script reads.
std::string Data(const Timeline &t) {
    // This member has to come first, because it is the one without a leading comma and each
    // Array() after it brings its own.
    std::string out = "{\"end\":" + Number(t.end);
    // Lanes are objects with named keys, but their spans are rows read by position: from, to,
    // state, detail, holder. The holder stays -1 where the span has none.
    out += Array("lanes", t.lanes, [](const Lane &lane) {
        std::string spans;
        for (const Span &s : lane.spans)
            spans += (spans.empty() ? "" : ",") +
                     Row({Number(s.from), Number(s.to), Quote(StateName(s.state)), Quote(s.detail),
                          Number(s.holder)});
        return "{\"n\":" + Number(lane.number) + ",\"name\":" + Quote(lane.name) +
               ",\"who\":" + Quote(lane.who) + ",\"entry\":" + Quote(lane.entry) + ",\"spans\":[" +
               spans + "]}";
    });
    // The text comes before the step here, unlike the order of the fields in Mark. Rows carry no
    // keys, so a changed order must be matched in the script that reads them.
    out += Array("marks", t.marks, [](const Mark &m) {
        return Row({Number(m.tick), Number(m.thread), Quote(m.text), Number(m.step)});
    });
    out += Array("printed", t.printed, [](const Printed &p) {
        return Row({Number(p.tick), Number(p.thread), Quote(p.text), Number(p.step)});
    });
    // The open flag is written as a bare true or false, since Quote() would turn it into a string.
    out += Array("holds", t.holds, [](const Hold &h) {
        return Row({Number(h.thread), Quote(h.lock), Number(h.from), Number(h.to),
                    Number(h.fromStep), Number(h.toStep), h.open ? "true" : "false"});
    });
    out += Array("links", t.links, [](const Link &l) {
        return Row({Number(l.tick), Number(l.step), Number(l.from), Number(l.to), Quote(l.kind),
                    Quote(l.object)});
    });
    // A row carries no step number of its own, so a step is identified only by its place in the
    // array, which keeps the vector's order.
    out += Array("steps", t.steps, [](const Step &s) {
        return Row({Number(s.tick), Number(s.thread), Quote(s.kind), Quote(s.text)});
    });
    out += Array("interrupts", t.interrupts, [](const Interrupt &it) {
        return Row({Number(it.tick), Quote(it.type), Number(it.due)});
    });
    out += Array("idle", t.idle, [](const Jump &j) { return Row({Number(j.from), Number(j.to)}); });
    out += Array("preemptions", t.preemptions, [](const Preemption &p) {
        return Row({Number(p.tick), Number(p.thread), Quote(p.where)});
    });
    out += Array("races", t.races, [](const RaceMark &r) {
        return Row({Number(r.tick), Number(r.thread), r.write ? "true" : "false",
                    r.found ? "true" : "false", Quote(r.variable), Quote(r.where), Quote(r.locks)});
    });
    // Only the tick and the kind of failure go into the data; the wording of the ending reaches
    // the page as HTML through EndingSection().
    out += ",\n\"ending\":{\"tick\":" + Number(t.ending.tick) +
           ",\"failure\":" + Quote(t.ending.failure) + "}";
    return out + "}";
}

// Escape() makes text safe between HTML tags.
std::string Escape(const std::string &text) {
    // Each input character is looked at once, so the ampersand of an entity just written is not
    // escaped again. UTF-8 text passes intact, because the bytes of its multi-byte characters
    // never equal these three.
    std::string out;
    for (char c : text) {
        if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '&')
            out += "&amp;";
        else
            out += c;
    }
    return out;
}

// EndingSection() says why the run ended.
std::string EndingSection(const Timeline &t) {
    const Ending &e = t.ending;
    // The data-failure attribute appears only when there is a failure: "deadlock" sets it to
    // deadlock, and an empty string leaves it out altogether.
    std::string out =
        "<section id=\"ending\"" +
        std::string(e.failure.empty() ? "" : " data-failure=\"" + Escape(e.failure) + "\"") +
        "><h2>How the run ended</h2>\n<p id=\"ending-how\">" + Escape(e.how) + "</p>\n";
    // Both strings are needed: a failure without a message still marks the section above but adds
    // no empty block here.
    if (!e.failure.empty() && !e.message.empty())
        out += "<p class=\"failure\">What failed (" + Escape(e.failure) +
               "):</p><pre id=\"ending-failure\">" + Escape(e.message) + "</pre>\n";
    if (!e.left.empty()) {
        out += "<p>Threads left when it ended:</p>\n<ul id=\"ending-left\">\n";
        for (const std::string &left : e.left)
            out += "<li>" + Escape(left) + "</li>\n";
        out += "</ul>\n";
    }
    if (!e.printed.empty())
        out += "<p>What the machine printed as it halted:</p><pre id=\"ending-printed\">" +
               Escape(e.printed) + "</pre>\n";
    return out + "</section>\n";
}

} // namespace

// Data() is local to this file; sharing it with Page() keeps the exported JSON identical to the
// embedded one.
std::string PageData(const Timeline &timeline) { return Data(timeline); }

std::string Page(const Timeline &timeline, const std::string &title) {
    // Idle time is the sum of the clock's jumps: 10 to 40 and 50 to 55 make 35 ticks.
    int32_t idleTicks = 0;
    for (const Jump &j : timeline.idle)
        idleTicks += j.to - j.from;
    // Text printed by thread -1, the machine itself, is left out, as the summary speaks of bytes
    // printed by threads. These are bytes, not characters.
    size_t bytes = 0;
    for (const Printed &p : timeline.printed)
        if (p.thread >= 0)
            bytes += p.text.size();
    // The summary holds only numbers and fixed words, so it enters the page without Escape().
    std::string summary = std::to_string(timeline.lanes.size()) + " threads, " +
                          std::to_string(timeline.end) + " ticks (" + std::to_string(idleTicks) +
                          " idle), " + std::to_string(timeline.steps.size()) + " steps, " +
                          std::to_string(timeline.marks.size()) + " traced lines, " +
                          std::to_string(bytes) + " bytes printed by threads, " +
                          std::to_string(timeline.preemptions.size()) + " preemptions";

    // The order matters: an inline script runs as soon as the browser reaches it, so the elements
    // and the JSON block must stand above it. The JSON is not passed through Escape(), because
    // browsers do not decode entities inside a script element and the texts would show them
    // literally. Its application/json type keeps the browser from running it as code.
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<title>" +
           Escape(title) + "</title>\n<style>\n" + pageStyle + "</style>\n</head>\n<body>\n<h1>" +
           Escape(title) + "</h1>\n<p class=\"summary\">" + summary +
           ". Simulated time runs left to right; hover over anything for its exact"
           " ticks; click the timeline to read a tick step by step.</p>\n"
           "<div class=\"bar\"><span><button id=\"zoom-out\">&minus;</button> "
           "<button id=\"zoom-fit\">fit</button> <button id=\"zoom-in\">+</button></span>\n"
           // The script draws the legend, as it draws everything it explains.
           "<div class=\"legend\"></div></div>\n"
           "<div id=\"chart\"><svg id=\"labels\"></svg><div id=\"lanes-box\">"
           "<svg id=\"lanes\"></svg></div></div>\n<div id=\"tip\" hidden></div>\n" +
           EndingSection(timeline) +
           "<section id=\"stepview\"><h2>Step by step</h2>\n<div class=\"bar\">"
           "<button id=\"step-back\">&#9664; back</button> "
           "<button id=\"step-forward\">forward &#9654;</button> "
           "<span id=\"step-at\">Click the timeline (or press &larr; &rarr;) to open a tick's"
           " steps.</span></div>\n"
           "<table id=\"steps\"><thead><tr><th>step</th><th>tick</th><th>thread</th>"
           "<th>what happened</th></tr></thead><tbody></tbody></table></section>\n"
           "<h2>The traced lines</h2>\n<table id=\"events\"><thead><tr><th>#</th>"
           "<th>tick</th><th>thread</th><th>line</th></tr></thead><tbody></tbody></table>\n"
           "<script type=\"application/json\" id=\"run\">" +
           Data(timeline) + "</script>\n<script>\n" + pageScript + "</script>\n</body>\n</html>\n";
}

} // namespace timeline
