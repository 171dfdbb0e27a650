/*
 * Turns a refusal by the file system into the number of the failure to raise, keeping no state
 * between calls. Opening, creating and finding a folder share one mapping and differ in the
 * fallback they pass to it, while transfers and removals test in an order of their own. Each of
 * these routes sorts out device faults first, so such a fault gets its number from one place
 * whatever the call was.
 */
#include "common/failure_for_refusal.h"

#include "common/run_failure.h"

using platform::Refusal;

namespace {

// Expects a refusal that platform::is_device_fault has accepted; any without a case here becomes
// device_io_error. The flag matters for two cases only: not_ready, for example, is device_timeout
// on a character device and disk_not_ready otherwise.
std::uint16_t failure_for_device_fault(Refusal refusal, bool character_device)
{
    switch (refusal) {
    case Refusal::write_protected:
        return failure::permission_denied;
    case Refusal::unit_missing:
        return failure::device_unavailable;
    case Refusal::out_of_paper:
        return failure::out_of_paper;
    case Refusal::write_fault:
        return failure::device_fault;
    case Refusal::not_ready:
        return character_device ? failure::device_timeout : failure::disk_not_ready;
    case Refusal::unknown_medium:
        return character_device ? failure::device_io_error : failure::disk_media_error;
    default:
        return failure::device_io_error;
    }
}

std::uint16_t failure_for_access(Refusal refusal)
{
    return refusal == Refusal::sharing_violation ? failure::permission_denied
                                                 : failure::path_file_access_error;
}

// Opening for reading and creating differ only in what the refusals that
// name neither the path nor access become: "not found" for a read, "too
// many files" for a create unless the file system says there is no file.
std::uint16_t failure_for_open(Refusal refusal, bool character_device, std::uint16_t otherwise)
{
    // Has to come before the switch, which has no case for device faults: a missing unit would
    // otherwise end as the caller's fallback, file_not_found for a read.
    if (platform::is_device_fault(refusal)) {
        return failure_for_device_fault(refusal, character_device);
    }
    switch (refusal) {
    case Refusal::no_such_directory:
        return failure::path_not_found;
    case Refusal::link_refused:
        return failure::permission_denied;
    case Refusal::sharing_violation:
    case Refusal::access_refused:
        return failure_for_access(refusal);
    case Refusal::no_such_file:
        return failure::file_not_found;
    default:
        return otherwise;
    }
}

}  // namespace

std::uint16_t failure_for_open_read(Refusal refusal, bool character_device)
{
    return failure_for_open(refusal, character_device, failure::file_not_found);
}

std::uint16_t failure_for_create(Refusal refusal, bool character_device)
{
    return failure_for_open(refusal, character_device, failure::too_many_files);
}

std::uint16_t failure_for_transfer(Refusal refusal, bool character_device)
{
    if (platform::is_device_fault(refusal)) {
        return failure_for_device_fault(refusal, character_device);
    }
    // Tested before partial_write, so that a short write to a character device is not reported as
    // a full disk.
    if (character_device) {
        return failure::device_io_error;
    }
    if (refusal == Refusal::partial_write) {
        return failure::disk_full;
    }
    return failure_for_access(refusal);
}

std::uint16_t failure_for_folder(Refusal refusal)
{
    return failure_for_open(refusal, false, failure::path_not_found);
}

std::string held_elsewhere(Refusal refusal)
{
    if (refusal != Refusal::sharing_violation) {
        return {};
    }
    return "another run of talvek, or another program, holds it: run again once that is done";
}

std::uint16_t failure_for_remove(Refusal refusal)
{
    if (platform::is_device_fault(refusal)) {
        return failure_for_device_fault(refusal, false);
    }
    // Another program holds the file: it is there, and access to it is
    // refused.
    if (refusal == Refusal::sharing_violation) {
        return failure::permission_denied;
    }
    // Unlike an open, a removal reports a missing directory as file_not_found too.
    return refusal == Refusal::access_refused ? failure::path_file_access_error : failure::file_not_found;
}
