// The files a run finds or keeps in the current directory under fixed names.
#pragma once

inline constexpr const char* kConfigFileName = "talvek.cfg";
inline constexpr const char* kWorkFileName = "workfile.dat";
