#include "common/file_writer.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "common/failure_for_refusal.h"
#include "common/file_names.h"
#include "common/open_files.h"
#include "common/run_failure.h"

namespace {

constexpr std::string_view kSpaces = "                                                                ";

void require_open(const TextFileWriter& writer, const std::source_location& where)
{
    if (!writer.open) {
        raise_failure(failure::bad_file_name_or_number, where);
    }
}

// Lets go of the file without writing anything more to it.
void release(TextFileWriter& writer)
{
    writer.open = false;
    // Swapping with an empty vector gives the buffer back; "= {}" would
    // keep its capacity.
    std::vector<char>().swap(writer.pending);
    writer.pending_size = 0;
}

platform::Transfer hand_pending_to_file(TextFileWriter& writer)
{
    platform::Transfer transfer;
    if (writer.pending_size > 0 && writer.memory != nullptr) {
        // Bytes in memory take everything, as a disk with room does; there
        // they run out only with the memory, which no write-out reports.
        writer.memory->append(writer.pending.data(), writer.pending_size);
        writer.pending_size = 0;
    } else if (writer.pending_size > 0) {
        transfer = platform::write_block(writer.file, writer.pending.data(), writer.pending_size);
        writer.pending_size = 0;
    }
    return transfer;
}

std::uint16_t failure_for_write_out(const TextFileWriter& writer, const platform::Transfer& transfer)
{
    return failure_for_transfer(transfer.refusal, writer.file.character_device);
}

// A write-out in the course of writing: a refused one drops its bytes and
// leaves the file open, but a full disk gives the file up at once, keeping
// what it took, so the failure report has nothing more to write into it.
void write_out(TextFileWriter& writer, const std::source_location& where)
{
    const platform::Transfer transfer = hand_pending_to_file(writer);
    if (transfer.refusal == platform::Refusal::none) {
        return;
    }
    if (transfer.refusal == platform::Refusal::partial_write) {
        release(writer);
        // The full disk is the failure reported; a close refused as well adds nothing to it.
        (void)platform::close_file(writer.file);
    }
    raise_failure(failure_for_write_out(writer, transfer), where);
}

void append_pending(TextFileWriter& writer, std::string_view bytes, const std::source_location& where)
{
    while (!bytes.empty()) {
        const std::size_t room = kWriteBufferSize - writer.pending_size;
        if (room == 0) {
            write_out(writer, where);
            continue;
        }
        const std::size_t taken = std::min(room, bytes.size());
        std::memcpy(writer.pending.data() + writer.pending_size, bytes.data(), taken);
        writer.pending_size += taken;
        bytes.remove_prefix(taken);
    }
}

platform::Opened create_device(const OpenFiles& files, const ResolvedName& name,
                               const std::source_location& where)
{
    check_device_direction(name.device, DeviceDirection::writing, where);
    if (is_open_in_program(files, name.full_name, {})) {
        raise_failure(failure::file_already_open, where);
    }
    const platform::Opened opened = open_device(name, DeviceDirection::writing);
    if (opened.refusal != platform::Refusal::none) {
        raise_failure(failure_for_create(opened.refusal, true), where);
    }
    return opened;
}

platform::Opened create_file(const OpenFiles& files, const ResolvedName& name,
                             const std::source_location& where)
{
    // Open in the program, or one of the run's inputs, closed by now: either
    // way creating it would empty a file the run still needs or was given.
    const platform::FileIdentity identity = platform::identity_of(name.open_name);
    if (is_open_in_program(files, name.full_name, identity) ||
        is_run_input(files, name.full_name, identity)) {
        raise_failure(failure::file_already_open, where);
    }
    const platform::Opened opened = platform::create_for_writing(name.open_name);
    if (opened.refusal != platform::Refusal::none) {
        raise_failure(failure_for_create(opened.refusal, false), where);
    }
    return opened;
}

}  // namespace

TextFileWriter writer_into_bytes(std::string& bytes, const std::source_location& where)
{
    TextFileWriter writer;
    try {
        writer.pending.resize(kWriteBufferSize);
    } catch (const std::bad_alloc&) {
        raise_failure(failure::out_of_memory, where);
    }
    writer.memory = &bytes;
    writer.open = true;
    return writer;
}

TextFileWriter& create_writer(OpenFiles& files, std::string_view path, const std::source_location& where)
{
    const ResolvedName name = resolve_file_name(path, where);
    const platform::Opened opened =
        name.device != DeviceName::none ? create_device(files, name, where) : create_file(files, name, where);
    TextFileWriter& writer = new_writer_record(files);
    try {
        writer.pending.resize(kWriteBufferSize);
    } catch (const std::bad_alloc&) {
        // Nothing was written into it; the want of memory is the failure reported.
        (void)platform::close_file(opened.file);
        raise_failure(failure::out_of_memory, where);
    }
    writer.file = opened.file;
    writer.identity = opened.identity;
    writer.full_name = name.full_name;
    writer.pending_size = 0;
    writer.open = true;
    return writer;
}

void write_text(TextFileWriter& writer, std::string_view text, const std::source_location& where)
{
    require_open(writer, where);
    append_pending(writer, text, where);
}

void write_spaces(TextFileWriter& writer, std::size_t count, const std::source_location& where)
{
    while (count > 0) {
        const std::size_t run = std::min(count, kSpaces.size());
        write_text(writer, kSpaces.substr(0, run), where);
        count -= run;
    }
}

void end_line(TextFileWriter& writer, const std::source_location& where)
{
    write_text(writer, kLineEnd, where);
}

std::size_t column_after(std::size_t column, std::string_view text)
{
    const std::size_t last_cr = text.rfind(static_cast<char>(kCR));
    if (last_cr != std::string_view::npos) {
        column = 0;
        text.remove_prefix(last_cr + 1);
    }
    const auto printable = std::count_if(text.begin(), text.end(), [](char byte) {
        return static_cast<unsigned char>(byte) >= kFirstPrintable;
    });
    return column + static_cast<std::size_t>(printable);
}

void close_writer(TextFileWriter& writer, const std::source_location& where)
{
    if (!writer.open) {
        return;
    }
    const platform::Transfer transfer = hand_pending_to_file(writer);
    release(writer);
    if (writer.memory != nullptr) {
        return;
    }
    if (transfer.refusal != platform::Refusal::none) {
        // The refused write-out is the failure reported; the file is let go whatever its close says.
        (void)platform::close_file(writer.file);
        raise_failure(failure_for_write_out(writer, transfer), where);
    }
    if (platform::seek_to_end(writer.file) != platform::Refusal::none) {
        // The refused seek is the failure reported; the file is let go whatever its close says.
        (void)platform::close_file(writer.file);
        raise_failure(failure::bad_record_number, where);
    }
    if (const platform::Refusal refusal = platform::close_file(writer.file);
        refusal != platform::Refusal::none) {
        raise_failure(failure_for_transfer(refusal, writer.file.character_device), where);
    }
}

void delete_file(const OpenFiles& files, std::string_view path, const std::source_location& where)
{
    const ResolvedPattern pattern = resolve_delete_pattern(path, where);
    std::vector<platform::Match> matches;
    const platform::Refusal listing = platform::list_matching(pattern.pattern, matches);
    if (platform::is_device_fault(listing)) {
        raise_failure(failure_for_remove(listing), where);
    }
    if (listing != platform::Refusal::none || matches.empty()) {
        raise_failure(failure::file_not_found, where);
    }
    for (const platform::Match& match : matches) {
        if (is_open_in_program(files, pattern.directory_full_name + upper_cased(match.name),
                               platform::identity_of(match.path))) {
            raise_failure(failure::file_already_open, where);
        }
        if (const platform::Refusal refusal = platform::remove_file(match.path);
            refusal != platform::Refusal::none) {
            raise_failure(failure_for_remove(refusal), where);
        }
    }
}
