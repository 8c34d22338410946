/*
 * Redirects std::clog into a string buffer for the lifetime of an object.
 */
#pragma once

#include <iostream>
#include <sstream>
#include <string>

namespace varn::test {

// Collects what std::clog receives while it lives.
class LogCapture {
  public:
    LogCapture() : previous_(std::clog.rdbuf(text_.rdbuf())) {}
    ~LogCapture() { std::clog.rdbuf(previous_); }
    LogCapture(LogCapture const&) = delete;
    LogCapture& operator=(LogCapture const&) = delete;

    std::string text() const { return text_.str(); }

  private:
    // Declared before previous_, because the initialiser of previous_ already uses this stream's
    // buffer.
    std::ostringstream text_;
    std::streambuf* previous_;
};

} // namespace varn::test
