#pragma once
// What the system tells of any process by its id, child or not: when it
// started, the program it runs and its arguments.
//
// A process id is reused once its process has ended; its id with its start
// time names one process for as long as the machine runs.
//
// Thread: any thread.

#include <cstdint>
#include <string>
#include <vector>

namespace ov {

// The process's start time, in clock ticks since the machine started; 0
// when there is no such process.
uint64_t ProcessStartTime(uint32_t process_id);

// How long ago the process started, in milliseconds; -1 when there is no
// such process.
int64_t ProcessAgeMs(uint32_t process_id);

// The file name (without its folder) of the program the process runs;
// empty when there is no such process or it cannot be read.
std::string ProcessProgramName(uint32_t process_id);

// The process's arguments, the program's name first, as the bytes it was
// given. False when there is no such process or they cannot be read.
bool ProcessArguments(uint32_t process_id, std::vector<std::string>* args);

}  // namespace ov
