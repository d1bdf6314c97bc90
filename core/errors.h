#pragma once

#include <stdexcept>
#include <string>

namespace morvane {

// The program's own errors. Commands throw them; the handler guard catches them at the
// boundary of every command and event handler and hands the message to the error reporter.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The preview holds no picture to convert.
class ConvertError : public Error {
public:
    using Error::Error;
};

// The output file (or its temporary) could not be created.
class FileCreateError : public Error {
public:
    using Error::Error;
};

// Writing, flushing or replacing the output file failed.
class FileWriteError : public Error {
public:
    using Error::Error;
};

// libjpeg reported an error; code is the library's message code.
class JpegError : public Error {
public:
    explicit JpegError(int code) : Error("JPEG error #" + std::to_string(code)), code_(code) {}
    int code() const { return code_; }

private:
    int code_;
};

// Memory for the library's work ran out.
class OutOfMemoryError : public Error {
public:
    OutOfMemoryError() : Error("Out of memory") {}
};

// Memory for the encoded bytes ran out.
class StreamError : public Error {
public:
    StreamError() : Error("Out of memory while expanding memory stream") {}
};

// The screen could not be read; the message says what the desktop answered.
class ScreenError : public Error {
public:
    using Error::Error;
};

} // namespace morvane
