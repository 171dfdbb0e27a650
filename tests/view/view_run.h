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

// A file of the test fixtures in tests/view.
std::string fixture_path(const std::string& name);

}  // namespace view_test
