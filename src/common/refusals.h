// Which failure a refusal of the file system raises, call by call. Every
// service that touches a file decides its failure numbers here, so one
// situation gives one kind wherever it happens.
#pragma once

#include <cstdint>

#include "platform/platform.h"

std::uint16_t failure_for_open_read(platform::Refusal refusal, bool character_device);
std::uint16_t failure_for_create(platform::Refusal refusal, bool character_device);
// Reads, write-outs, seeks and closes.
std::uint16_t failure_for_transfer(platform::Refusal refusal, bool character_device);
std::uint16_t failure_for_remove(platform::Refusal refusal);
