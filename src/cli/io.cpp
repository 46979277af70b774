// Standard output through a buffer of our own over file descriptor 1, so that
// a failed write is known by its errno.
#include "cli/io.h"

#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <streambuf>

namespace orvex::cli {
namespace {

class fdBuf : public std::streambuf {
 public:
  explicit fdBuf(int fd) : fd_(fd) { setp(buf_, buf_ + sizeof buf_); }
  int error() const { return errno_; }

 protected:
  // Runs when the buffer is full. Since drain resets the put pointers, c then has room as the
  // first byte of the emptied buffer; an eof argument only drains.
  int_type overflow(int_type c) override {
    if (!drain())
      return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override { return drain() ? 0 : -1; }
  // A block that fits is copied behind the pending bytes. A larger one drains them first, to keep
  // the order, and is then copied, or written directly if it has 65536 bytes or more.
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    if (n > epptr() - pptr()) {
      if (!drain())
        return 0;
      if (n >= static_cast<std::streamsize>(sizeof buf_))
        return writeAll(s, n) ? n : 0;
    }
    std::char_traits<char>::copy(pptr(), s, static_cast<size_t>(n));
    pbump(static_cast<int>(n));
    return n;
  }

 private:
  bool drain() {
    bool ok = writeAll(pbase(), pptr() - pbase());
    // The pointers go back even after a failure: the pending bytes are dropped, not retried.
    setp(buf_, buf_ + sizeof buf_);
    return ok;
  }
  bool writeAll(const char* p, std::streamsize n) {
    // The first errno sticks: every later call fails without touching the descriptor, so no output
    // follows a gap.
    if (errno_ != 0)
      return false;
    while (n > 0) {
      // write may take fewer bytes than asked, so the loop moves on by w; EINTR repeats the call
      // and is not recorded.
      ssize_t w = ::write(fd_, p, static_cast<size_t>(n));
      if (w < 0) {
        if (errno == EINTR)
          continue;
        errno_ = errno;
        return false;
      }
      p += w;
      n -= w;
    }
    return true;
  }

  int fd_;
  int errno_ = 0;
  char buf_[1 << 16];
};

// Never destroyed, like std::cout: std::cerr is tied to this stream and is
// flushed after static destructors have run.
fdBuf& stdoutBuf() {
  static fdBuf* buf = new fdBuf(1);
  return *buf;
}

std::ostream& stdoutStream() {
  static std::ostream* s = new std::ostream(&stdoutBuf());
  return *s;
}

std::ostream& stderrStream() {
  static std::ostream& s = []() -> std::ostream& {
    std::cerr.tie(&stdoutStream());
    return std::cerr;
  }();
  return s;
}

std::ostream* gOut = nullptr;
std::ostream* gErr = nullptr;

}  // namespace

std::ostream& Out() {
  return gOut != nullptr ? *gOut : stdoutStream();
}
std::ostream& Err() {
  return gErr != nullptr ? *gErr : stderrStream();
}

bool OutIsTerminal() {
  return gOut == nullptr && ::isatty(STDOUT_FILENO) == 1;
}

Status StreamStatus(std::ostream& s) {
  if (s.good())
    return {};
  // The stored errno belongs to the buffer of descriptor 1, so other streams get the general
  // message.
  if (&s == &stdoutStream() && stdoutBuf().error() != 0) {
    return std::unexpected(OSError("write", "/dev/stdout", stdoutBuf().error()));
  }
  return Fail("write failed");
}

Status FlushOut() {
  Out().flush();
  return StreamStatus(Out());
}

CaptureOutput::CaptureOutput() : savedOut_(gOut), savedErr_(gErr) {
  gOut = &out;
  gErr = &err;
}

CaptureOutput::~CaptureOutput() {
  // Restoring the earlier targets lets captures nest, provided they end in reverse order of
  // creation.
  gOut = savedOut_;
  gErr = savedErr_;
}

}  // namespace orvex::cli
