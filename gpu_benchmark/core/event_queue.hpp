#pragma once
// The worker's event lines on their way to standard output. The session
// loop only queues a line and goes on: a parent that stops reading (its
// console's printing blocked, the process stopped) fills the pipe, and a
// test that waited on that write would stop beating and be failed as hung.
// One writer thread empties the queue in order; lines never interleave.
#include <string>

namespace orv {

// Queues one whole line (its line break included). A `droppable` line (a
// progress tick) is dropped while earlier lines still wait, so only ticks
// are ever lost; every other line is kept, without limit. False once the
// stream is known to be broken (the reader went away).
bool queue_event_line(std::string line, bool droppable);

// Waits until every queued line reached standard output, or the stream
// broke, or `timeout` seconds passed (< 0: no limit). True when all went.
bool flush_event_lines(double timeout = -1);

}  // namespace orv
