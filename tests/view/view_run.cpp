/*
 * Starts the viewer with posix_spawn, without a shell, so arguments reach it unquoted and
 * unexpanded. run_view builds the argument and environment lists, points the three standard
 * streams at files, waits, and reads the captured files back into a ViewRun. Those files have
 * fixed names in the current directory, so two runs at once in one directory would overwrite each
 * other's output.
 */
#include "view_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <string_view>

#include "support/test_support.h"

// POSIX leaves the declaration of environ to the program.
extern char** environ;

namespace view_test {

std::string view_binary()
{
    return TALVEK_VIEW_BINARY;
}

std::string fixture_path(const std::string& name)
{
    return std::string(TALVEK_VIEW_TEST_DIR) + "/" + name;
}

ViewRun run_view(const std::vector<std::string>& arguments, const std::string& input_path,
                 const std::string& output_path, const std::vector<std::string>& environment)
{
    const std::string kept_output = "view-run.out";
    const std::string output_to = output_path.empty() ? kept_output : output_path;
    const std::string errors_path = "view-run.err";
    std::vector<std::string> texts = {view_binary()};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of texts, so texts must be complete before this loop and
    // unchanged until the spawn: growth could move the strings.
    for (std::string& text : texts) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> environment_texts;
    // The runs write UTF-8 and colours as asked, whatever the test's own
    // environment, unless the test says otherwise.
    std::vector<std::string> given = environment;
    for (const char* fixed : {"LC_ALL=C.UTF-8", "NO_COLOR=", "TERM=xterm"}) {
        const std::string_view name =
            std::string_view(fixed).substr(0, std::string_view(fixed).find('=') + 1);
        // The name is compared with its "=", so a given TERM=dumb holds back TERM=xterm, but
        // TERMINFO=x would not.
        if (std::none_of(given.begin(), given.end(),
                         [&](const std::string& entry) { return entry.starts_with(name); })) {
            given.emplace_back(fixed);
        }
    }
    // An entry given replaces an inherited one of the same name.
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view inherited = *entry;
        const std::string_view name = inherited.substr(0, inherited.find('='));
        const bool replaced = std::any_of(given.begin(), given.end(), [&](const std::string& text) {
            return text.starts_with(std::string(name) + "=");
        });
        // Dropping the inherited entry leaves no second one of that name, which a lookup could
        // find first.
        if (!replaced) {
            environment_texts.emplace_back(inherited);
        }
    }
    environment_texts.insert(environment_texts.end(), given.begin(), given.end());
    std::vector<char*> envp;
    for (std::string& text : environment_texts) {
        envp.push_back(text.data());
    }
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input_path.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output_to.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, texts[0].c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        throw std::runtime_error("cannot start " + texts[0]);
    }
    int status = 0;
    // wait4 fills this for the one child it waits for, so earlier runs do not raise the peak.
    // Linux gives ru_maxrss in KiB.
    struct rusage usage {};
    ::wait4(child, &status, 0, &usage);
    ViewRun run;
    // A child ended by a signal has no exit status and gives -1, which no normal exit can.
    run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.peak_memory_kib = usage.ru_maxrss;
    if (output_path.empty()) {
        run.output = test_support::read_file(kept_output);
    }
    run.errors = test_support::read_file(errors_path);
    return run;
}

}  // namespace view_test
