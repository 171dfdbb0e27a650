// Readers over bytes and writers into bytes through files of their own: on
// Linux a file in memory (memfd), which takes no name and no folder, so that
// the scan's cases and the fuzz targets pay a few calls a file; on Windows a
// scratch file in the temporary folder, made and opened through the
// platform.
#include "support/byte_files.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "platform/platform.h"

#if !defined(_WIN32)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

#if defined(_WIN32)

constexpr int kNameAttempts = 100;

// A name in the system's temporary folder that no file has: a random one,
// so that test programs run side by side never meet.
std::string new_scratch_name()
{
    std::random_device random;
    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        char name[40];
        std::snprintf(name, sizeof name, "talvek-bytes-%08x%08x", static_cast<unsigned>(random()),
                      static_cast<unsigned>(random()));
        const std::filesystem::path path = folder / name;
        std::error_code ignored;
        if (!std::filesystem::exists(path, ignored)) {
            return path.string();
        }
    }
    throw std::runtime_error("no free scratch name in " + folder.string());
}

platform::File opened_file(const platform::Opened& opened, const std::string& path)
{
    if (opened.refusal != platform::Refusal::none) {
        throw std::runtime_error("cannot open the scratch file " + path + ": " +
                                 platform::system_error_text(opened.system_error));
    }
    return opened.file;
}

// The bytes in a scratch file, open for reading. The name is removed at
// once: a file read is shared for deletion, and goes when it is closed.
platform::File file_holding(std::string_view bytes)
{
    const std::string path = new_scratch_name();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        throw std::runtime_error("cannot write the scratch file " + path);
    }
    const platform::SystemName name = platform::system_name(path);
    const platform::Opened opened = platform::open_for_reading(name);
    // A refused removal only leaves the file in the temporary folder.
    (void)platform::remove_file(name);
    return opened_file(opened, path);
}

// The writer's file, by a name of its own that the bytes are read back by.
void open_output_file(BytesWriter& output)
{
    output.path = new_scratch_name();
    output.writer.file =
        opened_file(platform::create_for_writing(platform::system_name(output.path)), output.path);
}

std::string bytes_of(const BytesWriter& output)
{
    std::ifstream in(output.path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        throw std::runtime_error("cannot read the scratch file " + output.path);
    }
    return bytes;
}

void remove_output_file(const BytesWriter& output)
{
    std::error_code ignored;
    std::filesystem::remove(output.path, ignored);
}

#else

int new_memory_file()
{
    const int descriptor = ::memfd_create("talvek-bytes", MFD_CLOEXEC);
    if (descriptor < 0) {
        throw std::runtime_error("cannot make a file in memory");
    }
    return descriptor;
}

// The bytes in a file in memory, open for reading from its start.
platform::File file_holding(std::string_view bytes)
{
    const int descriptor = new_memory_file();
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(descriptor, bytes.data() + written, bytes.size() - written);
        if (count <= 0) {
            (void)::close(descriptor);  // the failure is what is told
            throw std::runtime_error("cannot write a file in memory");
        }
        written += static_cast<std::size_t>(count);
    }
    if (::lseek(descriptor, 0, SEEK_SET) != 0) {
        (void)::close(descriptor);  // the failure is what is told
        throw std::runtime_error("cannot go back to the start of a file in memory");
    }
    return {descriptor, false};
}

// The writer's file, and a second descriptor of it that stays open after
// the writer closes its own, to read the bytes back through.
void open_output_file(BytesWriter& output)
{
    const int descriptor = new_memory_file();
    const int kept = ::dup(descriptor);
    if (kept < 0) {
        (void)::close(descriptor);  // the failure is what is told
        throw std::runtime_error("cannot keep a file in memory open");
    }
    output.writer.file = {descriptor, false};
    output.kept = {kept, false};
}

std::string bytes_of(const BytesWriter& output)
{
    std::string bytes;
    char block[64 * 1024];
    for (off_t at = 0;;) {
        const ssize_t count = ::pread(static_cast<int>(output.kept.handle), block, sizeof block, at);
        if (count < 0) {
            throw std::runtime_error("cannot read a file in memory");
        }
        if (count == 0) {
            return bytes;
        }
        bytes.append(block, static_cast<std::size_t>(count));
        at += count;
    }
}

void remove_output_file(const BytesWriter& output)
{
    (void)::close(static_cast<int>(output.kept.handle));  // only read from: its close loses nothing
}

#endif

}  // namespace

BytesReader::BytesReader(std::string_view bytes, std::size_t block_size)
{
    reader.source.file = file_holding(bytes);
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
}

BytesWriter::BytesWriter()
{
    open_output_file(*this);
    writer.pending.resize(kWriteBufferSize);
    writer.open = true;
}

BytesWriter::~BytesWriter()
{
    if (writer.open) {
        // A test that ended early: what is pending is of no more use.
        (void)platform::close_file(writer.file);
    }
    remove_output_file(*this);
}

std::string written_bytes(const BytesWriter& written)
{
    return bytes_of(written);
}
