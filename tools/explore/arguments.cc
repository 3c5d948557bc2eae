// arguments.cc -- the tools' shared command-line reading.
#include "tools/explore/arguments.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "threads/number.h"

namespace explore {

void CommandLine::Refuse(const std::string &complaint) const {
    // The usage gets no newline added here, so it has to bring its own.
    std::fprintf(stderr, "%s: %s\n%s", tool, complaint.c_str(), usage);
    std::exit(2);
}

long CommandLine::Number(const char *word, long low, long high, const char *what) const {
    long value = 0;
    // Refuse() never returns, so value is handed back only after a successful read.
    if (!bobbin::ReadNumber(word, low, high, &value))
        Refuse(std::string("not a ") + what + ": \"" + word + "\"");
    return value;
}

double CommandLine::Seconds(const char *word) const {
    char *end = nullptr;
    double value = std::strtod(word, &end);
    // "abc" stops at its first character and "5s" leaves the s; the negated range test also
    // refuses "nan", which compares false with everything.
    if (end == word || *end != '\0' || !(value > 0 && value <= 1e9))
        Refuse(std::string("not a number of seconds: \"") + word + "\"");
    return value;
}

int ProcessorCount() {
    long processors = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf() gives -1 when it cannot tell, which becomes one worker.
    return processors > 0 ? static_cast<int>(processors) : 1;
}

} // namespace explore
