#pragma once
#include <stdexcept>
#include <string>

namespace orv {

// A test that cannot run on this machine or in this edition: the segment is
// recorded IGNORADO with the message.
class SkipTest : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The user stopped the test (stop command, Esc in full screen, window
// closed, Ctrl+C): the segment is recorded INTERROMPIDO.
class UserInterrupt : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The output folder refuses the session's files (full disk, read-only
// medium, rights): nothing can be recorded there, and no fresh worker
// would do better. The message is the folder's reason.
class FolderUnusable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace orv
