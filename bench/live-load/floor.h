#pragma once
// The least a server can do for a fan-out, to set the program's against: one
// thread and one epoll, every event stream sent the same frame with one send
// each and nothing else. It speaks just enough of the program's HTTP for the
// same readers to read it: GET /api/app/events opens a chunked stream, any
// POST is a show (the frame goes to every stream, then the reply), any other
// GET is answered at once.
//
// It runs as a child process (this benchmark started again with kFloorFlag),
// so its CPU time is read from /proc as the program's is.
#include <string>
#include <vector>

namespace quarro::bench {

inline constexpr const char* kFloorFlag = "--floor";

// The child's arguments for Program::Start: frame is one graphics frame as
// the program sent it; the floor sends it with its own generation in place.
std::vector<std::string> floorArgs(const std::string& frame);

// The child's main: argv as floorArgs made them, after kFloorFlag. Serves
// until it is killed; returns only when it cannot start.
int runFloor(int argc, char** argv);

}  // namespace quarro::bench
