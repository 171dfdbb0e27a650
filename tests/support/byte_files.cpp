// Readers over bytes and writers into bytes through files in memory. The
// handle a BytesReader or a BytesWriter gives the program is one that no
// file of the system has; while such a file lives, the table of system
// calls answers the calls the program's reader and writer make at it (read,
// write, seek, status, close) from bytes this process holds, and hands a
// call at any other handle on to the entry that was there before, so that
// nothing else a test does changes. No file is made, named or removed.
#include "support/byte_files.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "support/system_calls.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#include <sys/types.h>
#include <cerrno>
#endif

namespace {

struct MemoryFile {
    platform::FileHandle handle = platform::kNoFile;
    std::string bytes;
    // Where the next read or write begins.
    std::size_t at = 0;
    bool open = true;
};

// The files in memory the records hold, and the calls that were in the
// table before theirs were put in. They are kept at file scope because the
// table's entries are plain functions, as the system's calls are.
std::vector<MemoryFile> memory_files;
test_support::SystemCalls calls_below{};

#if defined(_WIN32)
// Far above the handles the system gives out, and a multiple of four as
// theirs are.
constexpr platform::FileHandle kFirstMemoryHandle = 0x3ff00000;
constexpr platform::FileHandle kMemoryHandleStep = 4;
#else
// Above any limit of open descriptors a process can be given.
constexpr platform::FileHandle kFirstMemoryHandle = 1 << 30;
constexpr platform::FileHandle kMemoryHandleStep = 1;
#endif

MemoryFile* open_memory_file(platform::FileHandle handle)
{
    for (MemoryFile& file : memory_files) {
        if (file.handle == handle && file.open) {
            return &file;
        }
    }
    return nullptr;
}

MemoryFile& memory_file(platform::FileHandle handle)
{
    return *std::find_if(memory_files.begin(), memory_files.end(),
                         [handle](const MemoryFile& file) { return file.handle == handle; });
}

std::size_t read_memory(MemoryFile& file, void* buffer, std::size_t size, std::size_t at)
{
    const std::size_t count = at < file.bytes.size() ? std::min(size, file.bytes.size() - at) : 0;
    if (count > 0) {
        std::memcpy(buffer, file.bytes.data() + at, count);
    }
    return count;
}

std::size_t write_memory(MemoryFile& file, const void* bytes, std::size_t size)
{
    // After a seek past the end the gap reads as zero bytes, as in a file.
    if (file.bytes.size() < file.at + size) {
        file.bytes.resize(file.at + size);
    }
    if (size > 0) {
        std::memcpy(file.bytes.data() + file.at, bytes, size);
    }
    file.at += size;
    return size;
}

// The position a seek gives, or -1 for one before the start.
long long sought_position(const MemoryFile& file, long long distance, bool from_start, bool from_end)
{
    const long long base = from_start ? 0 : static_cast<long long>(from_end ? file.bytes.size() : file.at);
    return base + distance < 0 ? -1 : base + distance;
}

#if defined(_WIN32)

platform::FileHandle handle_number(HANDLE handle)
{
    return reinterpret_cast<platform::FileHandle>(handle);
}

BOOL memory_read(HANDLE handle, LPVOID buffer, DWORD size, LPDWORD count, LPOVERLAPPED where)
{
    MemoryFile* file = open_memory_file(handle_number(handle));
    if (file == nullptr) {
        return calls_below.ReadFile(handle, buffer, size, count, where);
    }
    *count = static_cast<DWORD>(read_memory(*file, buffer, size, file->at));
    file->at += *count;
    return TRUE;
}

BOOL memory_write(HANDLE handle, LPCVOID bytes, DWORD size, LPDWORD count, LPOVERLAPPED where)
{
    MemoryFile* file = open_memory_file(handle_number(handle));
    if (file == nullptr) {
        return calls_below.WriteFile(handle, bytes, size, count, where);
    }
    *count = static_cast<DWORD>(write_memory(*file, bytes, size));
    return TRUE;
}

BOOL memory_seek(HANDLE handle, LARGE_INTEGER distance, PLARGE_INTEGER position, DWORD method)
{
    MemoryFile* file = open_memory_file(handle_number(handle));
    if (file == nullptr) {
        return calls_below.SetFilePointerEx(handle, distance, position, method);
    }
    const long long at = sought_position(*file, distance.QuadPart, method == FILE_BEGIN, method == FILE_END);
    if (at < 0) {
        ::SetLastError(ERROR_NEGATIVE_SEEK);
        return FALSE;
    }
    file->at = static_cast<std::size_t>(at);
    if (position != nullptr) {
        position->QuadPart = at;
    }
    return TRUE;
}

DWORD memory_file_type(HANDLE handle)
{
    return open_memory_file(handle_number(handle)) != nullptr ? FILE_TYPE_DISK
                                                              : calls_below.GetFileType(handle);
}

BOOL memory_information(HANDLE handle, LPBY_HANDLE_FILE_INFORMATION information)
{
    const MemoryFile* file = open_memory_file(handle_number(handle));
    if (file == nullptr) {
        return calls_below.GetFileInformationByHandle(handle, information);
    }
    *information = {};
    information->dwFileAttributes = FILE_ATTRIBUTE_NORMAL;
    information->nFileSizeHigh = static_cast<DWORD>(static_cast<std::uint64_t>(file->bytes.size()) >> 32);
    information->nFileSizeLow = static_cast<DWORD>(file->bytes.size());
    information->nNumberOfLinks = 1;
    information->nFileIndexLow = static_cast<DWORD>(file->handle);
    return TRUE;
}

BOOL memory_close(HANDLE handle)
{
    MemoryFile* file = open_memory_file(handle_number(handle));
    if (file == nullptr) {
        return calls_below.CloseHandle(handle);
    }
    file->open = false;
    return TRUE;
}

void put_memory_calls(test_support::SystemCalls& calls)
{
    calls.ReadFile = memory_read;
    calls.WriteFile = memory_write;
    calls.SetFilePointerEx = memory_seek;
    calls.GetFileType = memory_file_type;
    calls.GetFileInformationByHandle = memory_information;
    calls.CloseHandle = memory_close;
}

#else

ssize_t memory_read(int descriptor, void* buffer, size_t size)
{
    MemoryFile* file = open_memory_file(descriptor);
    if (file == nullptr) {
        return calls_below.read(descriptor, buffer, size);
    }
    const std::size_t count = read_memory(*file, buffer, size, file->at);
    file->at += count;
    return static_cast<ssize_t>(count);
}

ssize_t memory_pread(int descriptor, void* buffer, size_t size, off_t offset)
{
    MemoryFile* file = open_memory_file(descriptor);
    if (file == nullptr) {
        return calls_below.pread(descriptor, buffer, size, offset);
    }
    if (offset < 0) {
        errno = EINVAL;
        return -1;
    }
    return static_cast<ssize_t>(read_memory(*file, buffer, size, static_cast<std::size_t>(offset)));
}

ssize_t memory_write(int descriptor, const void* bytes, size_t size)
{
    MemoryFile* file = open_memory_file(descriptor);
    if (file == nullptr) {
        return calls_below.write(descriptor, bytes, size);
    }
    return static_cast<ssize_t>(write_memory(*file, bytes, size));
}

off_t memory_seek(int descriptor, off_t offset, int whence)
{
    MemoryFile* file = open_memory_file(descriptor);
    if (file == nullptr) {
        return calls_below.lseek(descriptor, offset, whence);
    }
    const long long at = sought_position(*file, offset, whence == SEEK_SET, whence == SEEK_END);
    if (at < 0 || (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END)) {
        errno = EINVAL;
        return -1;
    }
    file->at = static_cast<std::size_t>(at);
    return static_cast<off_t>(at);
}

int memory_status(int descriptor, struct stat* status)
{
    const MemoryFile* file = open_memory_file(descriptor);
    if (file == nullptr) {
        return calls_below.fstat(descriptor, status);
    }
    *status = {};
    status->st_mode = S_IFREG | 0600;
    status->st_nlink = 1;
    status->st_ino = static_cast<ino_t>(file->handle);
    status->st_size = static_cast<off_t>(file->bytes.size());
    return 0;
}

int memory_close(int descriptor)
{
    MemoryFile* file = open_memory_file(descriptor);
    if (file == nullptr) {
        return calls_below.close(descriptor);
    }
    file->open = false;
    return 0;
}

void put_memory_calls(test_support::SystemCalls& calls)
{
    calls.read = memory_read;
    calls.pread = memory_pread;
    calls.write = memory_write;
    calls.lseek = memory_seek;
    calls.fstat = memory_status;
    calls.close = memory_close;
}

#endif

// The table as it was before the first file in memory, with this side's
// entries in it.
test_support::SystemCalls with_memory_calls(const test_support::SystemCalls& below)
{
    test_support::SystemCalls calls = below;
    put_memory_calls(calls);
    return calls;
}

// Each entry of this side that is still in the table gets back the one it
// took the place of; one a test has set since stays.
template <typename Entry>
void put_back(Entry& entry, Entry memory_entry, Entry below)
{
    if (entry == memory_entry) {
        entry = below;
    }
}

void take_memory_calls(test_support::SystemCalls& calls)
{
    const test_support::SystemCalls memory = with_memory_calls(calls_below);
#if defined(_WIN32)
    put_back(calls.ReadFile, memory.ReadFile, calls_below.ReadFile);
    put_back(calls.WriteFile, memory.WriteFile, calls_below.WriteFile);
    put_back(calls.SetFilePointerEx, memory.SetFilePointerEx, calls_below.SetFilePointerEx);
    put_back(calls.GetFileType, memory.GetFileType, calls_below.GetFileType);
    put_back(calls.GetFileInformationByHandle, memory.GetFileInformationByHandle,
             calls_below.GetFileInformationByHandle);
    put_back(calls.CloseHandle, memory.CloseHandle, calls_below.CloseHandle);
#else
    put_back(calls.read, memory.read, calls_below.read);
    put_back(calls.pread, memory.pread, calls_below.pread);
    put_back(calls.write, memory.write, calls_below.write);
    put_back(calls.lseek, memory.lseek, calls_below.lseek);
    put_back(calls.fstat, memory.fstat, calls_below.fstat);
    put_back(calls.close, memory.close, calls_below.close);
#endif
}

// The lowest handle of this side that no living file in memory has.
platform::FileHandle free_memory_handle()
{
    platform::FileHandle handle = kFirstMemoryHandle;
    while (std::any_of(memory_files.begin(), memory_files.end(),
                       [handle](const MemoryFile& file) { return file.handle == handle; })) {
        handle += kMemoryHandleStep;
    }
    return handle;
}

// A new file in memory holding `bytes`, open from its start; the first
// puts this side's calls in the table.
platform::File new_memory_file(std::string_view bytes)
{
    if (memory_files.empty()) {
        calls_below = test_support::system_calls;
        put_memory_calls(test_support::system_calls);
    }
    MemoryFile file;
    file.handle = free_memory_handle();
    file.bytes.assign(bytes);
    memory_files.push_back(std::move(file));
    return {memory_files.back().handle, false};
}

// The file goes with its record; the last takes this side's calls out.
void remove_memory_file(platform::FileHandle handle)
{
    std::erase_if(memory_files, [handle](const MemoryFile& file) { return file.handle == handle; });
    if (memory_files.empty()) {
        take_memory_calls(test_support::system_calls);
    }
}

}  // namespace

BytesReader::BytesReader(std::string_view bytes, std::size_t block_size)
{
    reader.source.file = new_memory_file(bytes);
    reader.block.resize(block_size);
    reader.open = true;
}

BytesReader::~BytesReader()
{
    if (reader.open) {
        // A test that ended early: nothing was written, so its close loses
        // nothing.
        (void)platform::close_file(reader.source.file);
    }
    remove_memory_file(reader.source.file.handle);
}

BytesWriter::BytesWriter()
{
    writer.file = new_memory_file({});
    writer.pending.resize(kWriteBufferSize);
    writer.open = true;
}

BytesWriter::~BytesWriter()
{
    if (writer.open) {
        // A test that ended early: what is pending is of no more use.
        (void)platform::close_file(writer.file);
    }
    remove_memory_file(writer.file.handle);
}

std::string written_bytes(const BytesWriter& written)
{
    return memory_file(written.writer.file.handle).bytes;
}
