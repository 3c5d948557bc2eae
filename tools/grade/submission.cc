// submission.cc -- reading a class folder.
#include "tools/grade/submission.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace grade {

const char *const PrimitiveFiles[3] = {"lock.cc", "condition.cc", "alarm.cc"};

namespace {

// With folders false this lists everything that is not a directory. Since stat follows links, a
// link to a folder counts as a folder. A folder that cannot be opened gives the same empty list as
// one with nothing in it.
std::vector<std::string> Entries(const std::string &folder, bool folders) {
    std::vector<std::string> names;
    DIR *dir = opendir(folder.c_str());
    if (dir == nullptr)
        return names;
    while (struct dirent *entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        struct stat info {};
        std::string path = folder + "/" + entry->d_name;
        if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) == folders)
            names.push_back(entry->d_name);
    }
    closedir(dir);
    // readdir promises no order; sorting makes students and sources come out the same on every
    // run.
    std::sort(names.begin(), names.end());
    return names;
}

// The length is tested first because the unsigned subtraction would wrap for a text shorter than
// the ending.
bool EndsWith(const std::string &text, const char *end) {
    size_t length = std::strlen(end);
    return text.size() >= length && text.compare(text.size() - length, length, end) == 0;
}

} // namespace

// "7 ann-lee" becomes "s_7_ann_lee"; the prefix keeps a leading digit from starting the
// identifier.
std::string Identifier(const std::string &name) {
    std::string id = "s_";
    for (char c : name)
        id += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return id;
}

const char *KindName(Kind kind) {
    switch (kind) {
    case Kind::Program:
        return "program";
    case Kind::Primitives:
        return "primitives";
    case Kind::Empty:
        break;
    }
    return "empty";
}

// Submissions are appended to found, and their folders are absolute because they are built on the
// resolved root.
std::string FindSubmissions(const std::string &classFolder, std::vector<Submission> *found) {
    char resolved[PATH_MAX];
    if (realpath(classFolder.c_str(), resolved) == nullptr)
        return "cannot open the class folder " + classFolder + ": " + std::strerror(errno);
    std::string root = resolved;
    for (const std::string &name : Entries(root, true)) {
        Submission submission;
        submission.name = name;
        submission.id = Identifier(name);
        for (char c : name)
            submission.program += std::isalnum(static_cast<unsigned char>(c)) || c == '-' ? c : '_';
        submission.folder = root + "/" + name;
        bool primitive = false, other = false;
        for (const std::string &file : Entries(submission.folder, false)) {
            if (!EndsWith(file, ".cc"))
                continue;
            // The whole name has to match, so "my_lock.cc" counts as a program's source.
            bool isPrimitive =
                std::find_if(std::begin(PrimitiveFiles), std::end(PrimitiveFiles),
                             [&](const char *p) { return file == p; }) != std::end(PrimitiveFiles);
            (isPrimitive ? primitive : other) = true;
            submission.sources.push_back(file);
        }
        // One other source is enough to make a program: lock.cc with main.cc is Program, lock.cc
        // alone is Primitives, and a folder without .cc files is Empty but still listed.
        submission.kind = other ? Kind::Program : primitive ? Kind::Primitives : Kind::Empty;
        found->push_back(submission);
    }
    return found->empty() ? "no submissions (folders) in " + classFolder : "";
}

} // namespace grade
