// page.cc -- the HTML page of a run.
#include "tools/timeline/page.h"

#include "tools/timeline/json.h"
#include "tools/timeline/page_css.h"
#include "tools/timeline/page_js.h"

namespace timeline {

namespace {

// Data() is the timeline as the JSON object the page's script reads.
std::string Data(const Timeline &timeline) {
    std::string out = "{\"end\":" + std::to_string(timeline.end) + ",\"lanes\":[";
    for (size_t i = 0; i < timeline.lanes.size(); i++) {
        const Lane &lane = timeline.lanes[i];
        out += i ? ",\n" : "\n";
        out += "{\"n\":" + std::to_string(lane.number) + ",\"name\":" + Quote(lane.name) +
               ",\"spans\":[";
        for (size_t k = 0; k < lane.spans.size(); k++) {
            const Span &s = lane.spans[k];
            out += k ? "," : "";
            out += "[" + std::to_string(s.from) + "," + std::to_string(s.to) + "," +
                   Quote(StateName(s.state)) + "," + Quote(s.detail) + "]";
        }
        out += "]}";
    }
    out += "],\n\"marks\":[";
    for (size_t k = 0; k < timeline.marks.size(); k++) {
        const Mark &m = timeline.marks[k];
        out += k ? ",\n" : "\n";
        out += "[" + std::to_string(m.tick) + "," + std::to_string(m.thread) + "," +
               Quote(m.text) + "]";
    }
    out += "],\n\"interrupts\":[";
    for (size_t k = 0; k < timeline.interrupts.size(); k++) {
        const Interrupt &it = timeline.interrupts[k];
        out += k ? "," : "";
        out += "[" + std::to_string(it.tick) + "," + Quote(it.type) + "," +
               std::to_string(it.due) + "]";
    }
    out += "],\n\"idle\":[";
    for (size_t k = 0; k < timeline.idle.size(); k++) {
        out += k ? "," : "";
        out += "[" + std::to_string(timeline.idle[k].from) + "," +
               std::to_string(timeline.idle[k].to) + "]";
    }
    return out + "]}";
}

// Escape() makes text safe between HTML tags.
std::string Escape(const std::string &text) {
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

// Swatch() is one entry of the legend: a small drawing and its meaning.
std::string Swatch(const std::string &drawing, const std::string &meaning) {
    return "<span><svg viewBox=\"0 0 26 14\">" + drawing + "</svg>" + meaning + "</span>\n";
}

} // namespace

std::string Page(const Timeline &timeline, const std::string &title) {
    int32_t idleTicks = 0;
    for (const Jump &j : timeline.idle)
        idleTicks += j.to - j.from;
    std::string summary = std::to_string(timeline.lanes.size()) + " threads, " +
                          std::to_string(timeline.end) + " ticks (" +
                          std::to_string(idleTicks) + " idle), " +
                          std::to_string(timeline.interrupts.size()) + " interrupts, " +
                          std::to_string(timeline.marks.size()) + " events of the simulation";
    std::string legend =
        Swatch("<rect x=\"1\" y=\"2\" width=\"24\" height=\"10\" class=\"running\"/>", "running") +
        Swatch("<rect x=\"1\" y=\"5\" width=\"24\" height=\"4\" class=\"ready\"/>"
               "<circle cx=\"4\" cy=\"7\" r=\"3\" class=\"created\"/>",
               "ready (o: forked)") +
        Swatch("<rect x=\"1\" y=\"4\" width=\"24\" height=\"6\" class=\"lock\"/>", "blocked on a lock") +
        Swatch("<rect x=\"1\" y=\"4\" width=\"24\" height=\"6\" class=\"condition\"/>",
               "on a condition") +
        Swatch("<rect x=\"1\" y=\"4\" width=\"24\" height=\"6\" class=\"semaphore\"/>",
               "on a semaphore") +
        Swatch("<line x1=\"1\" x2=\"25\" y1=\"7\" y2=\"7\" class=\"asleep\"/>", "asleep on the alarm") +
        Swatch("<path d=\"M9,3l8,8m0,-8l-8,8\" class=\"finished\"/>", "finished") +
        Swatch("<path d=\"M13,2l3.5,3.5l-3.5,3.5l-3.5,-3.5z\" class=\"demo\"/>",
               "the simulation's event") +
        Swatch("<path d=\"M9,2h8l-4,10z\" class=\"timer\"/>", "timer interrupt") +
        Swatch("<rect x=\"1\" y=\"3\" width=\"24\" height=\"8\" class=\"idle-axis\"/>", "idle jump");

    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<title>" + Escape(title) + "</title>\n<style>\n" + pageStyle +
           "</style>\n</head>\n<body>\n<h1>" + Escape(title) + "</h1>\n<p class=\"summary\">" +
           summary + ". Simulated time runs left to right; hover over anything for its exact"
           " ticks.</p>\n<div class=\"bar\"><span><button id=\"zoom-out\">&minus;</button> "
           "<button id=\"zoom-fit\">fit</button> <button id=\"zoom-in\">+</button></span>\n"
           "<div class=\"legend\">\n" + legend + "</div></div>\n"
           "<div id=\"chart\"><svg id=\"labels\"></svg><div id=\"lanes-box\">"
           "<svg id=\"lanes\"></svg></div></div>\n<div id=\"tip\" hidden></div>\n"
           "<h2>The simulation's events</h2>\n<table id=\"events\"><thead><tr><th>#</th>"
           "<th>tick</th><th>thread</th><th>line</th></tr></thead><tbody></tbody></table>\n"
           "<script type=\"application/json\" id=\"run\">" + Data(timeline) +
           "</script>\n<script>\n" + pageScript + "</script>\n</body>\n</html>\n";
}

} // namespace timeline
