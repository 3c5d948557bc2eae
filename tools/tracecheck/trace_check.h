// trace_check.h -- an independent judge of one run of the menu program: it
// knows the text every run prints and the rules each simulation promises,
// and nothing of how the kernel keeps them. It reads only what a run
// showed: its standard output, its standard error and how it ended.
//
// Every judgement returns the empty string when the text keeps every rule,
// and otherwise names the first rule broken and the line where it broke.
#pragma once

#include <cstddef>
#include <string>

namespace tracecheck {

// RunText is what one run showed.
struct RunText {
    std::string out;     // standard output
    std::string err;     // standard error
    bool exited = false; // it ended by exiting, not by a signal
    int status = 0;      // its exit status, when it exited
};

// ------------------------------------------------------------ every run
//
// A run prints the menu first. A run that ends normally ends its output
// with the closing lines and nothing after them: the two idle lines, the
// halt line, the five statistics lines and the clean-up line. The tick
// counts add up: total = idle + system + user.

// Menu is the text the program prints before it reads the choice.
extern const char *const Menu;

// Ending(ticks...) is the closing text of a normal run with those counts.
std::string Ending(long total, long idle, long system, long user = 0);

// RunEnding is the closing text found at the end of a run's output.
struct RunEnding {
    bool found = false;
    size_t start = 0; // where the idle lines begin
    long total = 0, idle = 0, system = 0, user = 0;
};

// FindEnding() finds the exact closing text at the very end of out.
RunEnding FindEnding(const std::string &out);

// CheckRun() judges a whole run of menu choice `choice` (1 to 4) started
// with "-d p": exit status 0, nothing on standard error, the menu, the
// simulation's own text (judged below), then the closing lines, whose
// counts add up and show kernel threads alone: no user ticks, and system
// ticks in steps of 10.
std::string CheckRun(int choice, const RunText &run);

// ------------------------------------------------------------ the simulations
//
// Each judge below takes the text a run printed between the menu and the
// closing lines. The monitors print while holding their locks, so the order
// of the lines is the order of the critical sections, and each judge
// follows the simulation's shared state from the lines alone.

// CheckProducers(): ten producers put "Hello World" a character at a time
// into one first-in first-out buffer and ten consumers print what they take.
// So the text is exactly 110 characters, no line breaks, and a merge of ten
// copies of "Hello World": each character is the next one of some copy.
std::string CheckProducers(const std::string &body);

// CheckElevator(): the car's 50 stops follow one fixed itinerary, floors 0
// up to 11, down to 0, up to 11, down to 0, then up to 5; each stop is an
// arrival line and then a departure line naming the same floor and
// direction, and the direction named at floor 11 is Down and at floor 0 Up.
// Students are numbered 1 to 20 and floors 0 to 11. A student appears once,
// waiting at its floor for the car going its way (down when its destination
// is its own floor). It boards at the first stop of the car at its floor,
// in its direction, whose arrival comes after its waiting line, and the
// car does not depart from that stop before it has boarded. A rider gets off
// at the car's first stop at its destination after boarding (at the
// boarding stop itself when the floors are equal), after the departure
// from the stop before, and the car does not depart from that
// stop before it is off. No student boards or gets off twice. The text
// does not end with the car standing at a stop; a run may end before the
// 50th stop.
std::string CheckElevator(const std::string &body);

// CheckWater(): each atom prints "Hydrogen" or "Oxygen" once, when it
// arrives, and there are at most 35. Every "Water was made" uses one oxygen
// and two hydrogen atoms not yet used. An oxygen atom that arrives to find
// two unused hydrogen atoms makes water at once (the next line), and the
// run never ends with an unused oxygen atom and two unused hydrogen atoms.
std::string CheckWater(const std::string &body);

// CheckBridge(): thirty-five cars named "first" to "thirty-fifth" each
// arrive once from the east (going west) or the west (going east), then
// cross going their way and leave going their way. At most 3 cars are on
// the bridge, all going one way. An arriving car is let on at once when
// nobody waits its way, fewer than 3 are let on, and the bridge goes its
// way, or is clear with nobody waiting the other way; otherwise it joins
// its side's line. When a car leaves with others waiting its way, those are
// let on, half of the room or of the line, whichever is smaller, rounded
// up; when it was the last on the bridge and none wait its way, the bridge
// turns and the other line is let on: 1 car for 1 or 2 waiting, 2 for 3 or
// 4, 3 for more. Only cars let on cross, and every car let on has crossed
// and left when the run ends.
std::string CheckBridge(const std::string &body);

} // namespace tracecheck
