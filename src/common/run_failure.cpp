#include "common/run_failure.h"

#include <new>
#include <string_view>
#include <utility>

#include "common/failure_tables.h"

namespace {

constexpr std::string_view kUnprintable = "Unprintable error";

// Whether the compiler's name of a file is this path of the tree: the
// whole name, or its end after a separator ("/" or "\\" alike).
bool names_file(std::string_view file_name, std::string_view path)
{
    if (file_name.size() < path.size()) {
        return false;
    }
    const std::size_t start = file_name.size() - path.size();
    if (start > 0 && file_name[start - 1] != '/' && file_name[start - 1] != '\\') {
        return false;
    }
    for (std::size_t i = 0; i < path.size(); ++i) {
        const char byte = file_name[start + i] == '\\' ? '/' : file_name[start + i];
        if (byte != path[i]) {
            return false;
        }
    }
    return true;
}

std::string_view base_name(std::string_view path)
{
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Files outside the table (tests, tools) still get a number that does not
// change between builds or machines: it is made from the file's own name.
std::uint16_t hashed_unit(std::string_view name)
{
    std::uint32_t hash = 2166136261u;
    for (const char byte : name) {
        hash = (hash ^ static_cast<unsigned char>(byte)) * 16777619u;
    }
    return static_cast<std::uint16_t>(0x8000u | (hash & 0x7FFFu));
}

}  // namespace

std::string_view failure_message(std::uint16_t number)
{
    for (const CatalogueEntry& entry : kCatalogue) {
        if (entry.number == number) {
            return entry.message;
        }
    }
    return kUnprintable;
}

std::optional<std::uint16_t> listed_unit(std::string_view file_name)
{
    for (const CodeUnit& entry : kUnits) {
        if (names_file(file_name, entry.path)) {
            return entry.unit;
        }
    }
    return std::nullopt;
}

FailureLocation location_of(const std::source_location& where)
{
    const std::string_view name = where.file_name();
    const std::uint16_t unit = listed_unit(name).value_or(hashed_unit(base_name(name)));
    return {unit, static_cast<std::uint16_t>(where.line())};
}

void raise_failure(std::uint16_t number, const std::source_location& where)
{
    throw RunFailure{number, location_of(where)};
}

FailureReason memory_reason(std::string_view file, std::string_view step) noexcept
{
    try {
        return {std::string(file), std::string(step), 0, {}};
    } catch (const std::bad_alloc&) {
        return {};
    }
}

void raise_failure(std::uint16_t number, FailureReason reason, const std::source_location& where)
{
    throw RunFailure{number, location_of(where), std::move(reason)};
}
