/*
 * Holds the functions that turn a platform refusal into a run failure number against one table,
 * with a row for each refusal kind listed and a column for each sort of call. One loop walks the
 * rows and compares what each function returns with the number in its column. Opening a device has
 * no column of its own: its expected number is picked from two of the others.
 */
#include "common/failure_for_refusal.h"

#include <gtest/gtest.h>

#include "common/run_failure.h"

namespace {

using platform::Refusal;

// Every refusal kind at every call, on a file and on a character device
// (the screen, a port): one situation gives one kind wherever it happens.
struct RefusalRow {
    // The rows fill these fields by position, and the six numbers share one type, so two swapped
    // values still compile and show up only as a failed check.
    Refusal refusal;
    std::uint16_t open_read;
    std::uint16_t create;
    std::uint16_t transfer_on_file;
    std::uint16_t transfer_on_device;
    std::uint16_t remove;
    std::uint16_t folder;
};

TEST(FailureForRefusal, EveryKindAtEveryCall)
{
    using namespace failure;
    // Equal names on the two sides need not pair up: Refusal::write_fault gives the failure
    // device_fault, while Refusal::device_fault gives device_io_error. The loop sees only the
    // kinds listed here, so a new kind is untested until it has a row.
    const RefusalRow rows[] = {
        {Refusal::no_such_file, file_not_found, file_not_found, path_file_access_error, device_io_error,
         file_not_found, file_not_found},
        {Refusal::no_such_directory, path_not_found, path_not_found, path_file_access_error, device_io_error,
         file_not_found, path_not_found},
        {Refusal::access_refused, path_file_access_error, path_file_access_error, path_file_access_error,
         device_io_error, path_file_access_error, path_file_access_error},
        {Refusal::sharing_violation, permission_denied, permission_denied, permission_denied, device_io_error,
         permission_denied, permission_denied},
        {Refusal::link_refused, permission_denied, permission_denied, path_file_access_error, device_io_error,
         file_not_found, permission_denied},
        {Refusal::directory_full, file_not_found, too_many_files, path_file_access_error, device_io_error,
         file_not_found, path_not_found},
        {Refusal::no_handle_left, file_not_found, too_many_files, path_file_access_error, device_io_error,
         file_not_found, path_not_found},
        {Refusal::partial_write, file_not_found, too_many_files, disk_full, device_io_error, file_not_found,
         path_not_found},
        {Refusal::write_protected, permission_denied, permission_denied, permission_denied, permission_denied,
         permission_denied, permission_denied},
        {Refusal::not_ready, disk_not_ready, disk_not_ready, disk_not_ready, device_timeout, disk_not_ready,
         disk_not_ready},
        {Refusal::unknown_medium, disk_media_error, disk_media_error, disk_media_error, device_io_error,
         disk_media_error, disk_media_error},
        {Refusal::unit_missing, device_unavailable, device_unavailable, device_unavailable,
         device_unavailable, device_unavailable, device_unavailable},
        {Refusal::out_of_paper, out_of_paper, out_of_paper, out_of_paper, out_of_paper, out_of_paper,
         out_of_paper},
        {Refusal::write_fault, device_fault, device_fault, device_fault, device_fault, device_fault,
         device_fault},
        {Refusal::device_fault, device_io_error, device_io_error, device_io_error, device_io_error,
         device_io_error, device_io_error},
    };
    for (const RefusalRow& row : rows) {
        // The checks below read the same for every row; this number tells which kind failed.
        SCOPED_TRACE(static_cast<int>(row.refusal));
        EXPECT_EQ(failure_for_open_read(row.refusal, false), row.open_read);
        EXPECT_EQ(failure_for_create(row.refusal, false), row.create);
        EXPECT_EQ(failure_for_transfer(row.refusal, false), row.transfer_on_file);
        EXPECT_EQ(failure_for_transfer(row.refusal, true), row.transfer_on_device);
        EXPECT_EQ(failure_for_remove(row.refusal), row.remove);
        EXPECT_EQ(failure_for_folder(row.refusal), row.folder);
        // Opening a device tells the device's own faults apart as a
        // transfer on it does; the file system's refusals are those of a
        // file.
        const bool device_fault = platform::is_device_fault(row.refusal);
        // Here device_fault is the bool just above, which hides the failure number of that name
        // used in the table. For no_such_file, a refusal of the file system, the expected number
        // is file_not_found from open_read, not the device_io_error of a transfer.
        EXPECT_EQ(failure_for_open_read(row.refusal, true),
                  device_fault ? row.transfer_on_device : row.open_read);
        EXPECT_EQ(failure_for_create(row.refusal, true), device_fault ? row.transfer_on_device : row.create);
    }
}

}  // namespace
