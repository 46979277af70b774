// The program's two output streams. Standard output is one buffered stream,
// flushed once before the process ends; the error stream flushes it before
// each write, so that on a terminal the two appear in the order written.
// Tests can capture both.
#pragma once

#include <ostream>
#include <sstream>

#include "base/error.h"

namespace orvex::cli {

std::ostream& Out();
std::ostream& Err();

// The state of a stream after writing: for the standard output stream the
// OS failure ("write /dev/stdout: No space left on device").
[[nodiscard]] Status StreamStatus(std::ostream& s);

// Whether Out() is the process's standard output and that is a terminal.
bool OutIsTerminal();

// Flushes Out() and reports a failure to write it.
[[nodiscard]] Status FlushOut();

// While alive, Out() and Err() write into out and err.
class CaptureOutput {
 public:
  CaptureOutput();
  ~CaptureOutput();
  CaptureOutput(const CaptureOutput&) = delete;
  CaptureOutput& operator=(const CaptureOutput&) = delete;

  std::ostringstream out;
  std::ostringstream err;

 private:
  std::ostream* savedOut_;
  std::ostream* savedErr_;
};

}  // namespace orvex::cli
