// Running the built talvek-view on a file, as from the shell: standard
// input from a file (or /dev/null), standard output and error kept apart.
#pragma once

#include <string>
#include <vector>

namespace view_test {

struct ViewRun {
    int exit_status = -1;  // -1 when it did not exit normally
    std::string output;
    std::string errors;
    long peak_memory_kib = 0;  // the largest resident size it reached
};

// Runs talvek-view with `arguments` in the current directory; standard
// output goes to `output_path` when one is given (and is then not kept).
// `environment` (NAME=VALUE) is added to the inherited one, and so are
// LC_ALL=C.UTF-8, an empty NO_COLOR and TERM=xterm unless it names them.
ViewRun run_view(const std::vector<std::string>& arguments, const std::string& input_path = "/dev/null",
                 const std::string& output_path = "", const std::vector<std::string>& environment = {});

std::string view_binary();

// A SAUCE record as art tools write it at a file's end, made here from its
// fields: the comment block ("COMNT" and 64 bytes a line) before the
// record when `comments` has any.
struct SauceFields {
    std::string title;
    std::string author;
    std::string group;
    unsigned data_type = 1;  // character data
    unsigned file_type = 1;  // ANSI
    unsigned width = 80;
    unsigned flags = 0;  // 1: iCE colours
    std::vector<std::string> comments = {};
};
std::string sauce_record(const SauceFields& fields);

// A file of the test fixtures in tests/view.
std::string fixture_path(const std::string& name);

}  // namespace view_test
