// Which failure a refusal of the file system raises, call by call. Every
// service that touches a file decides its failure numbers here, so one
// situation gives one kind wherever it happens.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

std::uint16_t failure_for_open_read(platform::Refusal refusal, bool character_device);
std::uint16_t failure_for_create(platform::Refusal refusal, bool character_device);
// Reads, writes, flushes, seeks and closes.
std::uint16_t failure_for_transfer(platform::Refusal refusal, bool character_device);
std::uint16_t failure_for_remove(platform::Refusal refusal);
// The current folder of a name's drive could not be found: unit_missing is
// a drive the machine lacks (68), and a folder that is gone or may not be
// read is the path that cannot be found (76) or reached (75).
std::uint16_t failure_for_folder(platform::Refusal refusal);

// What a sysop does about a file another program holds (a sharing or lock
// violation); empty for any other refusal.
std::string held_elsewhere(platform::Refusal refusal);
