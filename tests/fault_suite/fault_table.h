// The table of faults the suite tries: each file operation of a run on the
// board, the refusals the system can give for it and what the run must do
// for each. The same table drives the tests and is printed for the
// documentation, so the two cannot part.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "fault_board.h"
#include "support/refusal_table.h"

namespace fault_suite {

// What a work file or bulletin must hold after the failure.
enum class Left {
    earlier,  // the file from before the run, untouched
    empty,    // created (emptied), nothing written into it
    whole,    // all that a complete run writes
    heading,  // the bulletin's five heading lines
    body,     // the bulletin without its total lines
    taken,    // the first `taken` bytes of what a complete run writes
};

struct FaultCase {
    std::string operation;              // as the documentation names it
    std::string rules;                  // TALVEK_FAULTS
    std::vector<std::string> messages;  // the report lines, in order
    Stage stage;                        // where the console stops before the report
    Left work;
    Left bulletin;
    std::size_t taken = 0;
};

// One operation of the run and the refusals tried on it.
struct FaultPoint {
    std::string operation;
    std::string rule;      // without errno=
    std::string refusals;  // which refusal list applies: "open", "create", ...
    Stage stage;
    Left work;
    Left bulletin;
};

const std::vector<FaultPoint>& fault_points();
const std::vector<test_support::RefusalCase>& refusals_for(const std::string& list);

// Faults beyond one refusal of one operation: writes taken in part, and a
// second failure while the report closes the files.
const std::vector<FaultCase>& further_cases();

// Every point with every refusal of its list, then the further cases.
std::vector<FaultCase> all_fault_cases();

// The expected contents of a file after a case, given what it held before
// the run and what a complete run writes into it.
std::string expected_contents(Left left, std::size_t taken, const std::string& earlier,
                              const std::string& whole);

// The table as docs/faults.md holds it, in Markdown.
void print_fault_table(std::ostream& out);

}  // namespace fault_suite
