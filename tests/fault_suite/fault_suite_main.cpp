// The suite's entry: the GoogleTest run, or with --fault-table the table of
// faults tried, in the Markdown that docs/faults.md holds.
#include <gtest/gtest.h>

#include <iostream>
#include <string_view>

#include "fault_table.h"

int main(int argc, char** argv)
{
    if (argc == 2 && std::string_view(argv[1]) == "--fault-table") {
        fault_suite::print_fault_table(std::cout);
        return 0;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
