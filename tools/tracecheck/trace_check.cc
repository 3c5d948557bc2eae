// trace_check.cc -- the text every run ends with, and the rules of each
// simulation, checked line by line on the text a run printed.
//
// The monitors print their lines while holding their locks, so the order
// of those lines is the order of the critical sections: the checkers below
// follow each simulation's shared state from the lines alone and check
// every line against it. Nothing here calls into the kernel.
#include "tools/tracecheck/trace_check.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <deque>
#include <map>
#include <set>
#include <vector>

namespace tracecheck {

// ---------------------------------------------------------------- every run

const char *const Menu = "\n\nEnter 1 to run Producers-Consumers.\n"
                         "Enter 2 to run The Elevator Simulation.\n"
                         "Enter 3 to run Make Water.\n"
                         "Enter 4 to run The Bridge.\n"
                         "\nEnter Choice (1-4): ";

static const char *const IdleLines = "No threads ready or runnable, and no pending interrupts.\n"
                                     "Assuming the program completed.\n";

std::string Ending(long total, long idle, long system, long user) {
    char ticks[160];
    std::snprintf(ticks, sizeof ticks, "Ticks: total %ld, idle %ld, system %ld, user %ld\n", total,
                  idle, system, user);
    return std::string(IdleLines) + "Machine halting!\n\n" + ticks +
           "Disk I/O: reads 0, writes 0\n"
           "Console I/O: reads 0, writes 0\n"
           "Paging: faults 0\n"
           "Network I/O: packets received 0, sent 0\n"
           "\nCleaning up...\n";
}

// FindEnding() reads the counts from the last idle lines' ticks line and
// accepts the tail only when it is the closing text of exactly those counts.
RunEnding FindEnding(const std::string &out) {
    RunEnding ending;
    size_t start = out.rfind(IdleLines);
    if (start == std::string::npos)
        return ending;
    size_t ticks = out.find("Ticks: ", start);
    long total, idle, system, user;
    if (ticks == std::string::npos ||
        std::sscanf(out.c_str() + ticks, "Ticks: total %ld, idle %ld, system %ld, user %ld", &total,
                    &idle, &system, &user) != 4 ||
        out.compare(start, std::string::npos, Ending(total, idle, system, user)) != 0)
        return ending;
    return RunEnding{true, start, total, idle, system, user};
}

namespace {

// Lines splits text into its lines; a last line without its newline is
// reported through *error.
std::vector<std::string> Lines(const std::string &text, std::string *error) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            *error = "the text ends in the middle of a line: \"" + text.substr(start) + "\"";
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string At(size_t index, const std::string &line, const std::string &what) {
    return "line " + std::to_string(index + 1) + " \"" + line + "\": " + what;
}

// Format() is snprintf into a string: a parsed line is accepted only when
// printing its values again gives back exactly the same bytes.
template <typename... Values> std::string Format(const char *format, Values... values) {
    char text[256];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

} // namespace

// ---------------------------------------------------------------- producers

std::string CheckProducers(const std::string &body) {
    static const std::string message = "Hello World";
    constexpr size_t copies = 10;
    if (body.size() != copies * message.size())
        return "expected " + std::to_string(copies * message.size()) +
               " consumed characters, found " + std::to_string(body.size()) + ": \"" + body + "\"";

    std::map<char, size_t> wanted, seen;
    for (char c : message)
        wanted[c] += copies;
    for (char c : body)
        seen[c]++;
    if (seen != wanted)
        return "the consumed characters are not ten of each character of \"Hello World\": \"" +
               body + "\"";

    // Each producer puts its message in order and the buffer hands the
    // characters out in the order they went in, so the text must be a merge
    // of ten copies of the message. A state is how far each copy has got,
    // sorted (the copies are alike); keep every state the prefix allows.
    using State = std::array<uint8_t, copies>;
    std::set<State> states{State{}};
    for (size_t i = 0; i < body.size(); i++) {
        std::set<State> next;
        for (const State &state : states)
            for (size_t k = 0; k < copies; k++) {
                if (k > 0 && state[k] == state[k - 1])
                    continue;
                if (state[k] < message.size() && message[state[k]] == body[i]) {
                    State moved = state;
                    moved[k]++;
                    std::sort(moved.begin(), moved.end());
                    next.insert(moved);
                }
            }
        if (next.empty())
            return "character " + std::to_string(i + 1) + " ('" + body[i] +
                   "') is no producer's next character: the text is not ten interleaved "
                   "copies of \"Hello World\": \"" +
                   body + "\"";
        states.swap(next);
    }
    return "";
}

// ---------------------------------------------------------------- elevator

namespace {

constexpr int TopFloor = 11;
constexpr int Stops = 50;
constexpr int Students = 20;

struct Stop {
    int floor;
    bool up;
};

// Itinerary: floors 0 to 11, 11 down to 0, 0 up to 11 and down again, then
// 0 up to 5; the car names its new direction at each end.
std::vector<Stop> Itinerary() {
    std::vector<Stop> stops;
    auto run = [&](int from, int to) {
        int step = from < to ? 1 : -1;
        for (int floor = from;; floor += step) {
            bool up = step > 0;
            if (floor == TopFloor)
                up = false;
            if (floor == 0)
                up = true;
            stops.push_back({floor, up});
            if (floor == to)
                break;
        }
    };
    run(0, 11);
    run(10, 0);
    run(1, 11);
    run(10, 0);
    run(1, 5);
    return stops;
}

struct Student {
    bool waiting = false, boarded = false, alighted = false;
    int from = 0, to = 0;
    int boardStop = -1;  // the stop that must call this student, or -1
    int alightStop = -1; // the stop where this rider must get off, or -1
};

// FirstStop() is the first stop from `start` on at `floor`, going `up`
// when `anyDirection` is false; -1 when the itinerary has none.
int FirstStop(const std::vector<Stop> &stops, int start, int floor, bool up, bool anyDirection) {
    for (int k = start; k < static_cast<int>(stops.size()); k++)
        if (stops[k].floor == floor && (anyDirection || stops[k].up == up))
            return k;
    return -1;
}

const char *Going(bool up) { return up ? "Up" : "Down"; }

// ElevatorRun follows the car and the students from line to line; each of
// its steps is what is wrong with its line, or empty.
struct ElevatorRun {
    explicit ElevatorRun(const std::vector<Stop> &stops) : stops(stops) {}

    const std::vector<Stop> &stops;
    int arrivals = 0, departures = 0;
    Student students[Students + 1];

    std::string Step(const std::string &line);
    std::string Arrive(int floor, const std::string &going);
    std::string Depart(int floor, const std::string &going);
    std::string Wait(int number, int from, int to);
    std::string GetOn(int number);
    std::string GetOff(int number);
};

std::string ElevatorRun::Step(const std::string &line) {
    char word[16];
    int a = 0, b = 0, c = 0;
    if (std::sscanf(line.c_str(), "Elevator arriving at floor %d, Going %15[^.].", &a, word) == 2 &&
        line == Format("Elevator arriving at floor %d, Going %s.", a, word))
        return Arrive(a, word);
    if (std::sscanf(line.c_str(), "Elevator departing floor %d, Going %15[^.].", &a, word) == 2 &&
        line == Format("Elevator departing floor %d, Going %s.", a, word))
        return Depart(a, word);
    if (std::sscanf(line.c_str(), "Student %d waiting at floor %d to go to floor %d.", &a, &b,
                    &c) == 3 &&
        line == Format("Student %d waiting at floor %d to go to floor %d.", a, b, c))
        return Wait(a, b, c);
    if (std::sscanf(line.c_str(), "Student %d getting on elevator.", &a) == 1 &&
        line == Format("Student %d getting on elevator.", a))
        return GetOn(a);
    if (std::sscanf(line.c_str(), "Student %d getting off elevator.", &a) == 1 &&
        line == Format("Student %d getting off elevator.", a))
        return GetOff(a);
    return "not a line of the elevator";
}

std::string ElevatorRun::Arrive(int floor, const std::string &going) {
    if (arrivals != departures)
        return "the car arrives without having left its last stop";
    if (arrivals == Stops)
        return "the car makes more than 50 stops";
    const Stop &stop = stops[arrivals];
    if (floor != stop.floor || going != Going(stop.up))
        return "stop " + std::to_string(arrivals + 1) + " of the itinerary is floor " +
               std::to_string(stop.floor) + " going " + Going(stop.up);
    arrivals++;
    return "";
}

std::string ElevatorRun::Depart(int floor, const std::string &going) {
    if (arrivals != departures + 1)
        return "the car departs from a stop it never arrived at";
    const Stop &stop = stops[departures];
    if (floor != stop.floor || going != Going(stop.up))
        return "the departure does not name the floor and direction of its arrival";
    for (int s = 1; s <= Students; s++) {
        if (students[s].waiting && !students[s].boarded && students[s].boardStop == departures)
            return "student " + std::to_string(s) + " was called here and has not boarded";
        if (students[s].boarded && !students[s].alighted && students[s].alightStop == departures)
            return "student " + std::to_string(s) + " rides past its floor";
    }
    departures++;
    return "";
}

std::string ElevatorRun::Wait(int number, int from, int to) {
    if (number < 1 || number > Students || from < 0 || from > TopFloor || to < 0 || to > TopFloor)
        return "no such student or floor";
    Student &student = students[number];
    if (student.waiting)
        return "the student appears twice";
    student.waiting = true;
    student.from = from;
    student.to = to;
    // A student whose line comes after the car's arrival here waits for the
    // car's next stop at this floor in its direction; one bound for the
    // floor it is on goes down.
    student.boardStop = FirstStop(stops, arrivals, from, from < to, false);
    return "";
}

std::string ElevatorRun::GetOn(int number) {
    if (number < 1 || number > Students || !students[number].waiting)
        return "a student gets on who never waited";
    Student &student = students[number];
    if (student.boarded)
        return "the student gets on twice";
    if (student.boardStop < 0 || arrivals != student.boardStop + 1 ||
        departures != student.boardStop)
        return "the student (floor " + std::to_string(student.from) + " to " +
               std::to_string(student.to) +
               ") boards outside the first stop going its way after it came";
    student.boarded = true;
    student.alightStop =
        FirstStop(stops, student.boardStop + (student.to != student.from), student.to, false, true);
    return "";
}

std::string ElevatorRun::GetOff(int number) {
    if (number < 1 || number > Students || !students[number].boarded)
        return "a student gets off who never got on";
    Student &student = students[number];
    if (student.alighted)
        return "the student gets off twice";
    // Riders re-check at each stop's start, just after the previous
    // departure, and the car leaves only when they are off.
    if (student.alightStop < 0 || departures != student.alightStop)
        return "the rider for floor " + std::to_string(student.to) +
               " gets off elsewhere than at the car's first stop there";
    student.alighted = true;
    return "";
}

} // namespace

std::string CheckElevator(const std::string &body) {
    std::string error;
    std::vector<std::string> lines = Lines(body, &error);
    static const std::vector<Stop> stops = Itinerary();
    ElevatorRun run(stops);
    for (size_t i = 0; i < lines.size(); i++) {
        std::string wrong = run.Step(lines[i]);
        if (!wrong.empty())
            return At(i, lines[i], wrong);
    }
    if (!error.empty())
        return error;
    if (run.arrivals != run.departures)
        return "the run ended with the car standing at a stop";
    return "";
}

// ---------------------------------------------------------------- water

std::string CheckWater(const std::string &body) {
    std::string error;
    std::vector<std::string> lines = Lines(body, &error);
    int hydrogen = 0, oxygen = 0, water = 0;
    bool waterDue = false;
    for (size_t i = 0; i < lines.size(); i++) {
        const std::string &line = lines[i];
        if (waterDue && line != "Water was made")
            return At(i, line,
                      "an oxygen atom met two unused hydrogen atoms and made no water "
                      "at once");
        waterDue = false;
        if (line == "Hydrogen") {
            hydrogen++;
        } else if (line == "Oxygen") {
            waterDue = hydrogen - 2 * water >= 2;
            oxygen++;
        } else if (line == "Water was made") {
            water++;
            if (water > oxygen)
                return At(i, line, "more water than oxygen atoms");
            if (2 * water > hydrogen)
                return At(i, line, "more water than half the hydrogen atoms");
        } else {
            return At(i, line, "not a line of the water reaction");
        }
        if (hydrogen + oxygen > 35)
            return At(i, line, "more than 35 atoms");
    }
    if (!error.empty())
        return error;
    if (waterDue)
        return "the trace ends before the water that its last oxygen atom had to make";
    if (oxygen - water >= 1 && hydrogen - 2 * water >= 2)
        return "an oxygen atom and two hydrogen atoms were left waiting without making water";
    return "";
}

// ---------------------------------------------------------------- bridge

namespace {

const char *const CarNames[] = {
    "first",        "second",         "third",         "fourth",        "fifth",
    "sixth",        "seventh",        "eighth",        "ninth",         "tenth",
    "eleventh",     "twelfth",        "thirteenth",    "fourteenth",    "fifteenth",
    "sixteenth",    "seventeenth",    "eighteenth",    "nineteenth",    "twentieth",
    "twentyfirst",  "twentysecond",   "twenty-third",  "twenty-fourth", "twenty-fifth",
    "twenty-sixth", "twenty-seventh", "twenty-eighth", "twenty-ninth",  "thirtieth",
    "thirty-first", "thirty-second",  "thirty-third",  "thirty-fourth", "thirty-fifth"};

enum Way { East = 0, West = 1 };

const char *WayName(Way way) { return way == East ? "east" : "west"; }

struct Car {
    enum { Away, Waiting, Admitted, Crossing, Gone } state = Away;
    Way way = East;
};

// Words splits a line at its blanks.
std::vector<std::string> Words(const std::string &line) {
    std::vector<std::string> words;
    size_t start = 0;
    while (start <= line.size()) {
        size_t end = line.find(' ', start);
        if (end == std::string::npos)
            end = line.size();
        words.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

// BridgeRun is the bridge's monitor as the arrival and leaving lines show
// it (the cars print them holding the bridge's lock), and where each car
// is; each of its steps is what is wrong with its line, or empty.
struct BridgeRun {
    BridgeRun() {
        for (const char *name : CarNames)
            cars[name] = Car{};
    }

    std::map<std::string, Car> cars;
    Way current = East;
    int admitted = 0; // on the bridge, or let on and not yet left
    std::deque<std::string> line[2];
    std::set<std::string> crossing;

    std::string Step(const std::string &text);
    std::string Arrive(const std::string &name, const std::string &side);
    std::string Cross(const std::string &name, const std::string &going);
    std::string Leave(const std::string &name, const std::string &going);
    void Admit(Way way, int count);
};

std::string BridgeRun::Step(const std::string &text) {
    std::vector<std::string> w = Words(text);
    if (w.size() < 6 || w[0] != "The" || w[2] != "car" || cars.count(w[1]) == 0)
        return "not a line of the bridge";
    if (w.size() == 7 && w[3] == "arrives" && w[4] == "from" && w[5] == "the" &&
        (w[6] == "east" || w[6] == "west"))
        return Arrive(w[1], w[6]);
    if (w.size() == 7 && w[3] == "crosses" && w[4] == "bridge" && w[5] == "going")
        return Cross(w[1], w[6]);
    if (w.size() == 6 && w[3] == "leaves" && w[4] == "going")
        return Leave(w[1], w[5]);
    return "not a line of the bridge";
}

std::string BridgeRun::Arrive(const std::string &name, const std::string &side) {
    Car &car = cars[name];
    if (car.state != Car::Away)
        return "the car arrives twice";
    // A car from the east side is going west.
    car.way = side == "east" ? West : East;
    Way way = car.way, other = way == East ? West : East;
    bool waits = !line[way].empty() || admitted == 3 ||
                 (way != current && (admitted != 0 || !line[other].empty()));
    if (waits) {
        car.state = Car::Waiting;
        line[way].push_back(name);
    } else {
        current = way;
        car.state = Car::Admitted;
        admitted++;
    }
    return "";
}

std::string BridgeRun::Cross(const std::string &name, const std::string &going) {
    Car &car = cars[name];
    if (going != WayName(car.way) || car.state == Car::Away)
        return "the car crosses in another direction than it arrived for";
    if (car.state != Car::Admitted)
        return "the car crosses without being let onto the bridge";
    car.state = Car::Crossing;
    crossing.insert(name);
    if (crossing.size() > 3)
        return "more than 3 cars on the bridge";
    for (const std::string &on : crossing)
        if (cars[on].way != car.way)
            return "cars of both directions on the bridge";
    return "";
}

std::string BridgeRun::Leave(const std::string &name, const std::string &going) {
    Car &car = cars[name];
    if (car.state != Car::Crossing)
        return "the car leaves without having crossed";
    if (going != WayName(car.way))
        return "the car leaves in another direction than it crossed";
    car.state = Car::Gone;
    crossing.erase(name);
    admitted--;
    Way way = car.way, other = way == East ? West : East;
    int waiting = static_cast<int>(line[way].size());
    if (admitted < 3 && waiting > 0) {
        // Followers the same way: half the room or the line, rounded up.
        int room = std::min(waiting, 3 - admitted);
        Admit(way, (room + 1) / 2);
    } else if (admitted == 0) {
        // Reversal: 1 car for 1 or 2 waiting, 2 for 3 or 4, 3 for more.
        int others = static_cast<int>(line[other].size());
        Admit(other, std::min(3, (others + 1) / 2));
        current = other;
    }
    return "";
}

void BridgeRun::Admit(Way way, int count) {
    for (int k = 0; k < count; k++) {
        cars[line[way].front()].state = Car::Admitted;
        line[way].pop_front();
        admitted++;
    }
}

} // namespace

std::string CheckBridge(const std::string &body) {
    std::string error;
    std::vector<std::string> lines = Lines(body, &error);
    BridgeRun run;
    for (size_t i = 0; i < lines.size(); i++) {
        std::string wrong = run.Step(lines[i]);
        if (!wrong.empty())
            return At(i, lines[i], wrong);
    }
    if (!error.empty())
        return error;
    // Cars let on are ready to run, and the machine halts only when no
    // thread is: every one of them must have crossed and left.
    for (const char *name : CarNames)
        if (run.cars[name].state == Car::Admitted)
            return std::string("the ") + name + " car was let onto the bridge and never crossed";
    for (const char *name : CarNames)
        if (run.cars[name].state == Car::Crossing)
            return std::string("the ") + name + " car crossed and never left the bridge";
    return "";
}

// ---------------------------------------------------------------- a run

std::string CheckRun(int choice, const RunText &run) {
    if (!run.exited || run.status != 0)
        return std::string("the run did not exit with status 0: ") +
               (run.exited ? "it exited with " + std::to_string(run.status)
                           : std::string("a signal ended it")) +
               "\n--- stdout ---\n" + run.out + "\n--- stderr ---\n" + run.err;
    if (!run.err.empty())
        return "the run wrote on stderr: " + run.err;
    const std::string menu = Menu;
    if (run.out.compare(0, menu.size(), menu) != 0)
        return "the output does not begin with the menu";
    RunEnding ending = FindEnding(run.out);
    if (!ending.found || ending.start < menu.size())
        return "the output does not end with the idle, halt, statistics and clean-up lines";
    if (ending.total != ending.idle + ending.system + ending.user)
        return "the ticks do not add up: total " + std::to_string(ending.total) + ", idle " +
               std::to_string(ending.idle) + ", system " + std::to_string(ending.system) +
               ", user " + std::to_string(ending.user);
    if (ending.user != 0 || ending.idle < 0 || ending.system % 10 != 0)
        return "kernel threads run in system mode only, 10 ticks at a time";
    std::string body = run.out.substr(menu.size(), ending.start - menu.size());
    switch (choice) {
    case 1:
        return CheckProducers(body);
    case 2:
        return CheckElevator(body);
    case 3:
        return CheckWater(body);
    case 4:
        return CheckBridge(body);
    default:
        return "no such menu choice";
    }
}

} // namespace tracecheck
