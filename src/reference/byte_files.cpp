#include "reference/byte_files.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "platform/platform.h"

namespace {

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

void write_scratch_file(const std::string& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        throw std::runtime_error("cannot write the scratch file " + path);
    }
}

platform::File opened_file(const platform::Opened& opened, const std::string& path)
{
    if (opened.refusal != platform::Refusal::none) {
        throw std::runtime_error("cannot open the scratch file " + path + ": " +
                                 platform::system_error_text(opened.system_error));
    }
    return opened.file;
}

}  // namespace

BytesReader::BytesReader(std::string_view bytes, std::size_t block_size)
{
    const std::string path = new_scratch_name();
    write_scratch_file(path, bytes);
    const platform::SystemName name = platform::system_name(path);
    const platform::Opened opened = platform::open_for_reading(name);
    // Removed at once: an open file is still read to its end, on POSIX
    // because the name alone goes, on Windows because a file read is shared
    // for deletion and goes when it is closed. A refused removal only
    // leaves the file in the temporary folder.
    (void)platform::remove_file(name);
    reader.source.file = opened_file(opened, path);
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

BytesWriter::BytesWriter() : path(new_scratch_name())
{
    writer.file = opened_file(platform::create_for_writing(platform::system_name(path)), path);
    writer.pending.resize(kWriteBufferSize);
    writer.open = true;
}

BytesWriter::~BytesWriter()
{
    if (writer.open) {
        // A test that ended early: what is pending is of no more use.
        (void)platform::close_file(writer.file);
    }
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

std::string written_bytes(const BytesWriter& written)
{
    std::ifstream in(written.path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        throw std::runtime_error("cannot read the scratch file " + written.path);
    }
    return bytes;
}
