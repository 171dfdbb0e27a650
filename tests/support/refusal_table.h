// The refusals the system can give each call of a run, and the failure the
// program raises for each: the one table that both the in-process tests of
// the services (tests/fault_shim) and the end-to-end fault suite
// (tests/fault_suite) are driven from.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/run_failure.h"

namespace test_support {

struct RefusalCase {
    std::string error_name;  // as the fault shim takes it
    std::uint16_t failure;
};

// The calls, by the names the table uses: "open", "create", "read",
// "write", "close reader", "close writer", "hold", "replace", "seek",
// "list", "remove".
inline const std::map<std::string, std::vector<RefusalCase>>& refusal_table()
{
    using namespace failure;
    static const std::map<std::string, std::vector<RefusalCase>> table = {
        {"open",
         {{"ENOENT", file_not_found},
          {"ENOTDIR", path_not_found},
          {"EACCES", path_file_access_error},
          {"EPERM", path_file_access_error},
          {"EISDIR", path_file_access_error},
          {"ETXTBSY", permission_denied},
          {"EBUSY", permission_denied},
          {"EAGAIN", permission_denied},
          {"EMFILE", file_not_found},
          {"ENFILE", file_not_found},
          {"ENAMETOOLONG", file_not_found},
          {"ELOOP", file_not_found},
          {"EROFS", permission_denied},
          {"ENOMEDIUM", disk_not_ready},
          {"EMEDIUMTYPE", disk_media_error},
          {"ENXIO", device_unavailable},
          {"ENODEV", device_unavailable},
          {"EIO", device_io_error}}},
        {"create", {{"ENOENT", file_not_found},         {"ENOTDIR", path_not_found},
                    {"EACCES", path_file_access_error}, {"EPERM", path_file_access_error},
                    {"EISDIR", path_file_access_error}, {"ETXTBSY", permission_denied},
                    {"EBUSY", permission_denied},       {"EAGAIN", permission_denied},
                    {"EMFILE", too_many_files},         {"ENFILE", too_many_files},
                    {"ENOSPC", too_many_files},         {"EDQUOT", too_many_files},
                    {"ENAMETOOLONG", file_not_found},   {"ELOOP", file_not_found},
                    {"EROFS", permission_denied},       {"ENOMEDIUM", disk_not_ready},
                    {"EMEDIUMTYPE", disk_media_error},  {"ENXIO", device_unavailable},
                    {"ENODEV", device_unavailable},     {"EIO", device_io_error}}},
        {"read",
         {{"EIO", device_io_error},
          {"EACCES", path_file_access_error},
          {"EPERM", path_file_access_error},
          {"EISDIR", path_file_access_error},
          {"EAGAIN", permission_denied},
          {"EBUSY", permission_denied},
          {"ENOMEDIUM", disk_not_ready},
          {"EMEDIUMTYPE", disk_media_error},
          {"ENXIO", device_unavailable},
          {"ENODEV", device_unavailable}}},
        {"write",
         {{"ENOSPC", disk_full},
          {"EDQUOT", disk_full},
          {"EFBIG", disk_full},
          {"EIO", device_io_error},
          {"EACCES", path_file_access_error},
          {"EPERM", path_file_access_error},
          {"EAGAIN", permission_denied},
          {"EROFS", permission_denied},
          {"ENOMEDIUM", disk_not_ready},
          {"EMEDIUMTYPE", disk_media_error},
          {"ENXIO", device_unavailable}}},
        {"close reader",
         {{"EIO", device_io_error},
          {"EACCES", path_file_access_error},
          {"EAGAIN", permission_denied},
          {"ENOMEDIUM", disk_not_ready}}},
        {"close writer",
         {{"EIO", device_io_error},
          {"ENOSPC", disk_full},
          {"EDQUOT", disk_full},
          {"EACCES", path_file_access_error},
          {"EROFS", permission_denied},
          {"ENOMEDIUM", disk_not_ready}}},
        // The board folder's hold: a refusal not listed leaves the run
        // unheld, as a file system that cannot lock leaves a file unlocked.
        {"hold",
         {{"EAGAIN", permission_denied},
          {"EBUSY", permission_denied},
          {"EROFS", permission_denied},
          {"ENOMEDIUM", disk_not_ready},
          {"EMEDIUMTYPE", disk_media_error},
          {"ENXIO", device_unavailable},
          {"EIO", device_io_error}}},
        {"replace",
         {{"EACCES", path_file_access_error},
          {"EPERM", path_file_access_error},
          {"EBUSY", permission_denied},
          {"EROFS", permission_denied},
          {"ENOSPC", disk_full},
          {"EDQUOT", disk_full},
          {"EIO", device_io_error},
          {"ENOMEDIUM", disk_not_ready}}},
        {"seek",
         {{"EIO", bad_record_number}, {"EINVAL", bad_record_number}, {"EOVERFLOW", bad_record_number}}},
        {"list",
         {{"ENOENT", file_not_found},
          {"ENOTDIR", file_not_found},
          {"EACCES", file_not_found},
          {"EMFILE", file_not_found},
          {"EIO", device_io_error},
          {"ENOMEDIUM", disk_not_ready}}},
        {"remove",
         {{"EACCES", path_file_access_error},
          {"EPERM", path_file_access_error},
          {"EISDIR", path_file_access_error},
          {"ENOENT", file_not_found},
          // The file is there and in use: refused, never "not found".
          {"EBUSY", permission_denied},
          {"EROFS", permission_denied},
          {"EIO", device_io_error},
          {"ENOMEDIUM", disk_not_ready}}},
    };
    return table;
}

}  // namespace test_support
